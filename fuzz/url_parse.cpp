// The URL parser: what it serialises parses back to the same URL, with and without a base;
// the serialisation is printable ASCII; and the input is read as the repaired UTF-8 text,
// stripped of outer C0 controls and spaces and of tab and newline, whatever its bytes.
//
// Input: the address, then optionally a NUL byte and a base address.
#include <optional>
#include <string>

#include "check.h"
#include "utf8_reference.h"
#include "velmo/url/url.h"

namespace {

using velmo::url::Url;

bool same_url(const Url& a, const Url& b) {
  return a.href() == b.href() && a.scheme() == b.scheme() && a.username() == b.username() &&
         a.password() == b.password() && a.has_host() == b.has_host() && a.host() == b.host() &&
         a.port() == b.port() && a.path() == b.path() && a.query() == b.query() &&
         a.fragment() == b.fragment() && a.has_opaque_path() == b.has_opaque_path() &&
         a.is_special() == b.is_special();
}

// The text the parser must read: repaired, outer C0 controls and spaces off, tab and newline out.
std::string cleaned(std::string_view raw) {
  auto cps = velmo::fuzz::decode_utf8(raw).code_points;
  std::size_t b = 0, e = cps.size();
  while (b < e && cps[b] <= 0x20) ++b;
  while (e > b && cps[e - 1] <= 0x20) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i)
    if (cps[i] != '\t' && cps[i] != '\n' && cps[i] != '\r') velmo::fuzz::encode_utf8(out, cps[i]);
  return out;
}

void check_round_trip(const Url& url, const Url* base) {
  for (unsigned char c : url.href()) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
  auto again = Url::parse(url.href());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(same_url(url, *again));
  if (base) {
    auto against_base = Url::parse(url.href(), base);
    FUZZ_CHECK(against_base.ok());
    FUZZ_CHECK(same_url(url, *against_base));
  }
}

void check_input(std::string_view input, const Url* base) {
  auto url = Url::parse(input, base);
  auto from_clean = Url::parse(cleaned(input), base);
  FUZZ_CHECK(url.ok() == from_clean.ok());
  if (!url) return;
  FUZZ_CHECK(same_url(*url, *from_clean));
  check_round_trip(*url, base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view all = velmo::fuzz::text_of(data, size);
  const std::size_t nul = all.find('\0');
  const std::string_view input = all.substr(0, nul);

  std::optional<Url> base;
  if (nul != std::string_view::npos) {
    auto parsed = Url::parse(all.substr(nul + 1));
    if (parsed) {
      check_round_trip(*parsed, nullptr);
      base.emplace(std::move(*parsed));
    }
  }
  // Every input is read on its own, and against the base when there is one.
  check_input(input, nullptr);
  if (base) check_input(input, &*base);
  return 0;
}
