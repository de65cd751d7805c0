// The chunk decoder as first written, one byte at a time: the reference that the fast
// decoder must agree with on every input, and the figure it is measured against.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo::testing {

// The decoded bytes, or nothing where the chunk is refused.
inline std::optional<std::vector<std::uint8_t>> reference_decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(3 * (text.size() / 4) + 3);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    std::uint32_t v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    else if (c == '=') break;
    else return std::nullopt;
    bits = (bits << 6) | v;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
      bits &= (1u << pending) - 1;
    }
  }
  return out;
}

}  // namespace velmo::testing
