// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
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

}  // namespace velmo::text
