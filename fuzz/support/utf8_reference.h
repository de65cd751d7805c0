// A UTF-8 decoder written apart from the program's own, to check them against: the
// well-formed byte sequences of Unicode's table 3-7, each maximal ill-formed subpart read
// as one U+FFFD (as browsers and the URL Standard decode).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::fuzz {

struct Decoded {
  std::vector<char32_t> code_points;
  bool valid = true;  // no replacement was made
};

inline Decoded decode_utf8(std::string_view s) {
  // For each lead byte: the sequence length and the range its first trail byte must be in.
  struct Lead { int len; unsigned char lo, hi; };
  auto lead_of = [](unsigned char b) -> Lead {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
  };
  Decoded out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const Lead lead = lead_of(b);
    if (lead.len == 1) {
      out.code_points.push_back(b);
      ++i;
      continue;
    }
    if (lead.len == 0) {
      out.code_points.push_back(0xFFFD);
      out.valid = false;
      ++i;
      continue;
    }
    char32_t cp = b & (0xFF >> (lead.len + 1));
    int taken = 1;
    while (taken < lead.len && i + taken < s.size()) {
      const auto t = static_cast<unsigned char>(s[i + taken]);
      const unsigned char lo = taken == 1 ? lead.lo : 0x80, hi = taken == 1 ? lead.hi : 0xBF;
      if (t < lo || t > hi) break;
      cp = (cp << 6) | (t & 0x3F);
      ++taken;
    }
    if (taken == lead.len) {
      out.code_points.push_back(cp);
    } else {
      out.code_points.push_back(0xFFFD);
      out.valid = false;
    }
    i += taken;
  }
  return out;
}

inline void encode_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

inline std::string encode_utf8(const std::vector<char32_t>& cps) {
  std::string out;
  for (char32_t cp : cps) encode_utf8(out, cp);
  return out;
}

// The bytes with every ill-formed subpart replaced.
inline std::string repair_utf8(std::string_view s) { return encode_utf8(decode_utf8(s).code_points); }

}  // namespace velmo::fuzz
