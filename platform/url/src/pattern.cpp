// Origin patterns in the URL Pattern constructor-string form, limited to
// literal text and '*' wildcards, and label wildcards.
#include "velmo/url/pattern.h"

#include <charconv>

#include "internal.h"

namespace velmo::url {
namespace {

using detail::EncodeSet;

velmo::Error unsupported(std::string what) { return velmo::make_error("unsupported pattern: " + what); }

bool is_identifier_start(unsigned char c) {
  return detail::is_ascii_alpha(c) || c == '_' || c == '$' || c >= 0x80;
}

// Syntax of the full pattern language that this matcher does not implement.
std::optional<std::string> unsupported_syntax(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '(' || c == ')') return "regular expression group";
    if (c == '{' || c == '}') return "group";
    if (c == '\\') return "escape";
    if (c == '+') return "modifier";
    // "*?" is read as a modified wildcard, not as a wildcard followed by a query.
    if (c == '*' && i + 1 < s.size() && s[i + 1] == '?') return "modifier";
    if (c == ':' && i + 1 < s.size() && is_identifier_start(static_cast<unsigned char>(s[i + 1])))
      return "named group";
  }
  return std::nullopt;
}

// Encodes the literal runs of a component, leaving its '*' wildcards alone.
std::string encode_literals(std::string_view text, EncodeSet set) {
  std::string out;
  for (char c : text) {
    if (c == '*')
      out += c;
    else
      detail::append_encoded(out, static_cast<unsigned char>(c), set);
  }
  return out;
}

bool has_wildcard(std::string_view s) { return s.find('*') != std::string_view::npos; }

// Brings the pattern's host to the form Url::host gives, so that matching can compare bytes.
// Without wildcards the real host parser does this. A wildcard in the host or protocol rules that
// out, so only letters, digits, '-', '.' and '*' are taken, and a bracketed address is refused.
velmo::Result<std::string> canonical_hostname(std::string_view host, std::string_view protocol) {
  if (host == "*") return std::string(host);
  if (host.empty()) return velmo::make_error("invalid pattern: empty hostname");
  if (has_wildcard(host) || has_wildcard(protocol)) {
    // Only the ASCII case needs folding in the literal runs of a wildcard host, and only where
    // the URL folds it too: another scheme's host is opaque and keeps its case.
    const bool fold = has_wildcard(protocol) || detail::is_special_scheme(protocol);
    std::string out;
    for (char ch : host) {
      const auto c = static_cast<unsigned char>(ch);
      // UTS #46 works on whole labels, which a wildcard leaves unknown.
      if (c >= 0x80) return unsupported("non-ASCII text beside a wildcard in the hostname");
      if (c != '*' && c != '-' && c != '.' && !detail::is_ascii_alpha(c) && !detail::is_ascii_digit(c))
        return velmo::make_error("invalid pattern: hostname");
      out += fold ? detail::to_lower(ch) : ch;
    }
    return out;
  }
  auto parsed = detail::parse_host(host, !detail::is_special_scheme(protocol));
  if (!parsed) return velmo::make_error("invalid pattern: hostname");
  return std::move(*parsed);
}

// The URL parser resolves "." and ".." away, so a pattern holding them as segments could not
// match.
bool valid_segments(std::string_view path) {
  std::size_t start = 0;
  // start may equal the size, which checks the empty segment after a final '/'; without another
  // slash end + 1 goes past it and stops the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view seg = path.substr(start, end - start);
    if (seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Matches the whole text, with '*' standing for a run of bytes, also an empty one, across '.' and
// '/' alike. It remembers only the last star: on a mismatch that star takes one byte more and
// matching resumes after it. "*ab" on "aab" first pairs the star with nothing, fails at the second
// 'a', then lets it take one 'a' and succeeds.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Splits the pattern in the order of a URL and stores each component in the encoding the URL
// parser produces. The protocol has to come first, because the hostname, default port and query
// set depend on it. User information, path, query and fragment that are left out become "*".
velmo::Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  if (auto what = unsupported_syntax(text)) return unsupported(*what);
  UrlPattern pat;
  pat.source_ = std::string(text);

  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return velmo::make_error("invalid pattern: no protocol");
  for (char c : text.substr(0, colon)) {
    const auto u = static_cast<unsigned char>(c);
    if (!detail::is_ascii_alpha(u) && !detail::is_ascii_digit(u) && c != '+' && c != '-' && c != '.' && c != '*')
      return velmo::make_error("invalid pattern: protocol");
    pat.protocol_ += detail::to_lower(c);
  }
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return unsupported("address without an authority");
  rest.remove_prefix(2);

  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  pat.username_ = "*";
  pat.password_ = "*";
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    if (userinfo.find('@') != std::string_view::npos) return velmo::make_error("invalid pattern: user information");
    // Without ':' the name is the whole text and the password stays "*"; with "user:@" the
    // password is empty and matches only an empty one.
    const std::size_t sep = userinfo.find(':');
    pat.username_ = encode_literals(userinfo.substr(0, sep), EncodeSet::kUserinfo);
    if (sep != std::string_view::npos)
      pat.password_ = encode_literals(userinfo.substr(sep + 1), EncodeSet::kUserinfo);
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority, port;
  bool has_port = false;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t port_colon = authority.rfind(':');
  // A colon before ']' belongs to an IPv6 address: "[::1]" has no port, "[::1]:80" does.
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
    has_port = true;
  }
  auto hostname = canonical_hostname(host, pat.protocol_);
  if (!hostname) return hostname.error();
  pat.hostname_ = std::move(*hostname);

  // An unspecified port is the empty text, so only the scheme's default matches.
  if (has_port && port != "*") {
    std::uint32_t value = 0;
    for (char c : port) {
      if (!detail::is_ascii_digit(static_cast<unsigned char>(c))) return velmo::make_error("invalid pattern: port");
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so value cannot overflow on a long port.
      if (value > 65535) return velmo::make_error("invalid pattern: port");
    }
    const auto dflt = detail::default_port(pat.protocol_);
    if (!port.empty() && !(dflt && *dflt == value)) pat.port_ = std::to_string(value);
  } else if (has_port) {
    pat.port_ = "*";
  }

  const bool special = detail::is_special_scheme(pat.protocol_);
  const std::size_t hash_at = rest.find('#');
  std::string_view hash = hash_at == std::string_view::npos ? std::string_view{} : rest.substr(hash_at + 1);
  // The fragment is cut off first, so a '?' inside it does not start a query.
  std::string_view before_hash = rest.substr(0, hash_at);
  const std::size_t query_at = before_hash.find('?');
  std::string_view search = query_at == std::string_view::npos ? std::string_view{} : before_hash.substr(query_at + 1);
  std::string_view pathname = before_hash.substr(0, query_at);

  if (pathname.empty() || pathname == "/") {
    pat.pathname_ = "*";
  } else {
    if (!valid_segments(pathname)) return unsupported("dot segments in the pathname");
    pat.pathname_ = encode_literals(pathname, EncodeSet::kPath);
  }
  pat.search_ = search.empty() ? "*" : encode_literals(search, special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  pat.hash_ = hash.empty() ? "*" : encode_literals(hash, EncodeSet::kFragment);
  return pat;
}

bool UrlPattern::matches(const Url& url) const {
  // A 16-bit port has at most five digits, so to_chars cannot run out of room.
  char port_text[8];
  std::string_view port;
  if (const auto p = url.port()) {
    const auto r = std::to_chars(port_text, port_text + sizeof port_text, *p);
    port = std::string_view(port_text, static_cast<std::size_t>(r.ptr - port_text));
  }
  // Each component must match on its own. A missing port, query or fragment is compared as empty
  // text, so here it looks the same as an empty one.
  return wildcard_match(protocol_, url.scheme()) && wildcard_match(username_, url.username()) &&
         wildcard_match(password_, url.password()) && wildcard_match(hostname_, url.host()) &&
         wildcard_match(port_, port) && wildcard_match(pathname_, url.path()) &&
         wildcard_match(search_, url.query().value_or(std::string_view{})) &&
         wildcard_match(hash_, url.fragment().value_or(std::string_view{}));
}

// Takes the text as it is: apart from '*' each byte is literal, case counts, and no input is
// refused.
velmo::Result<LabelPattern> LabelPattern::compile(std::string_view pattern) {
  LabelPattern p;
  p.source_ = std::string(pattern);
  return p;
}

bool LabelPattern::matches(std::string_view label) const { return wildcard_match(source_, label); }

}  // namespace velmo::url
