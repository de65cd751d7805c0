// UTF-8 text: strict decoding (no overlong forms, no surrogates, nothing above U+10FFFF),
// its lossy repair and Unicode white space, shared by every reader of outside text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::text {

// The code point that starts at s[i], advancing i past it; none (i unchanged) when the
// bytes there are not UTF-8.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view s);
// s with every maximal subpart of an ill-formed sequence replaced by one U+FFFD, as
// converting it to scalar values and back would; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view s);

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// s without the Unicode white space at either end; bytes that are not UTF-8 are never
// trimmed.
std::string_view trim_white_space(std::string_view s);
// True when s is empty or only Unicode white space; bytes that are not UTF-8 are content.
inline bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

}  // namespace velmo::text
