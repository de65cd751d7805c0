// The pattern matcher: the wildcard match agrees with a plain dynamic-programming match, a
// compiled pattern matches a URL exactly when each component's wildcard text does, and a
// URL's own serialisation, taken as a pattern, matches that URL.
//
// Input: a pattern, a NUL byte, then a text that is also read as an address.
#include <string>
#include <vector>

#include "check.h"
#include "velmo/url/pattern.h"

namespace {

using velmo::url::Url;
using velmo::url::UrlPattern;

// match[j]: the pattern read so far matches text[0, j).
bool reference_match(std::string_view pattern, std::string_view text) {
  std::vector<char> match(text.size() + 1, 0), next(text.size() + 1);
  match[0] = 1;
  for (char p : pattern) {
    if (p == '*') {
      next[0] = match[0];
      for (std::size_t j = 1; j <= text.size(); ++j) next[j] = match[j] || next[j - 1];
    } else {
      next[0] = 0;
      for (std::size_t j = 1; j <= text.size(); ++j) next[j] = match[j - 1] && text[j - 1] == p;
    }
    match.swap(next);
  }
  return match[text.size()];
}

bool reference_pattern_match(const UrlPattern& p, const Url& url) {
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  return reference_match(p.protocol(), url.scheme()) && reference_match(p.username(), url.username()) &&
         reference_match(p.password(), url.password()) && reference_match(p.hostname(), url.host()) &&
         reference_match(p.port(), port) && reference_match(p.pathname(), url.path()) &&
         reference_match(p.search(), url.query().value_or("")) &&
         reference_match(p.hash(), url.fragment().value_or(""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view all = velmo::fuzz::text_of(data, size);
  const std::size_t nul = all.find('\0');
  const std::string_view pattern = all.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? std::string_view{} : all.substr(nul + 1);

  const bool expected = reference_match(pattern, text);
  FUZZ_CHECK(velmo::url::wildcard_match(pattern, text) == expected);
  auto label = velmo::url::LabelPattern::compile(pattern);
  FUZZ_CHECK(label.ok());
  FUZZ_CHECK(label->matches(text) == expected);

  auto url = Url::parse(text);
  if (!url) return 0;
  if (auto compiled = UrlPattern::compile(pattern))
    FUZZ_CHECK(compiled->matches(*url) == reference_pattern_match(*compiled, *url));

  // A pattern may refuse what it cannot express, but never the plain address of a web page
  // (a host without a wildcard in it), and what it takes it must match.
  auto literal = UrlPattern::compile(url->href());
  if (literal) {
    FUZZ_CHECK(literal->matches(*url));
  } else if (url->is_special() && url->scheme() != "file" && url->host().find('*') == std::string_view::npos) {
    FUZZ_CHECK(literal.error().message.starts_with("unsupported pattern"));
  }
  return 0;
}
