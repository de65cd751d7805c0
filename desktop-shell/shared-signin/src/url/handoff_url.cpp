#include "url/handoff_url.h"

#include <cstdint>
#include <optional>

#include "net/sso_client.h"

namespace velmo::signin {

namespace {

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point that starts at s[i], with its length; none for a byte that starts no valid
// UTF-8 sequence (such bytes are never white space, so trimming stops there).
struct Decoded {
  char32_t cp;
  std::size_t len;
};

std::optional<Decoded> decode_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return Decoded{c, 1};
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || i + len > s.size()) return std::nullopt;
  char32_t cp = c & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto d = decode_at(s, start);
    if (!d || !is_white_space(d->cp)) break;
    start += d->len;
  }
  s.remove_prefix(start);
  // From the back: step over continuation bytes to the start of the last code point.
  while (!s.empty()) {
    std::size_t i = s.size() - 1;
    while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    auto d = decode_at(s, i);
    if (!d || i + d->len != s.size() || !is_white_space(d->cp)) break;
    s.remove_suffix(d->len);
  }
  return s;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string safe_next_path(std::string_view address) {
  std::string_view s = trim_white_space(address);
  if (auto at = s.find("://"); at != std::string_view::npos) s.remove_prefix(at + 3);
  const auto first = s.find_first_of("/?#");
  if (first == std::string_view::npos) return "/";
  std::string out;
  if (s[first] != '/') out.push_back('/');
  out.append(s.substr(first));
  // "//host" would be read as another host; keep a single leading "/".
  std::size_t slashes = 0;
  while (slashes + 1 < out.size() && out[slashes] == '/' && out[slashes + 1] == '/') ++slashes;
  out.erase(0, slashes);
  return out;
}

std::string handoff_url(std::string_view ticket, std::string_view next_path) {
  std::string out(SIGNIN_ORIGIN);
  out += "/api/sso/session?ticket=";
  out += percent_encode(ticket);
  out += "&next=";
  out += percent_encode(next_path);
  return out;
}

}  // namespace velmo::signin
