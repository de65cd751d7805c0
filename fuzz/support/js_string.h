// A reader of double-quoted script string literals, written from the language's grammar to
// check the program's quoting against: it gives the literal's value, or none when the text
// is not exactly one literal that strict code accepts.
#pragma once

#include <optional>
#include <vector>

namespace velmo::fuzz {

struct JsString {
  std::vector<char32_t> value;
  std::vector<char32_t> raw;  // the characters that stood for themselves, unescaped
};

inline std::optional<JsString> read_js_string(const std::vector<char32_t>& src) {
  auto hex = [](char32_t c) -> int {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
  };
  auto line_end = [](char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; };
  const std::size_t n = src.size();
  if (n < 2 || src.front() != '"' || src.back() != '"') return std::nullopt;
  JsString out;
  std::size_t i = 1;
  const std::size_t end = n - 1;
  while (i < end) {
    const char32_t c = src[i++];
    if (c == '"' || c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      out.value.push_back(c);
      out.raw.push_back(c);
      continue;
    }
    if (i >= end) return std::nullopt;
    const char32_t e = src[i++];
    switch (e) {
      case 'n': out.value.push_back('\n'); break;
      case 't': out.value.push_back('\t'); break;
      case 'r': out.value.push_back('\r'); break;
      case 'b': out.value.push_back('\b'); break;
      case 'f': out.value.push_back('\f'); break;
      case 'v': out.value.push_back('\v'); break;
      case '0':
        if (i < end && src[i] >= '0' && src[i] <= '9') return std::nullopt;  // legacy octal
        out.value.push_back(0);
        break;
      case 'x': {
        if (i + 2 > end || hex(src[i]) < 0 || hex(src[i + 1]) < 0) return std::nullopt;
        out.value.push_back(static_cast<char32_t>(hex(src[i]) * 16 + hex(src[i + 1])));
        i += 2;
        break;
      }
      case 'u': {
        char32_t v = 0;
        if (i < end && src[i] == '{') {
          ++i;
          std::size_t digits = 0;
          while (i < end && src[i] != '}') {
            if (hex(src[i]) < 0) return std::nullopt;
            v = v * 16 + static_cast<char32_t>(hex(src[i++]));
            if (v > 0x10FFFF) return std::nullopt;
            ++digits;
          }
          if (i >= end || digits == 0) return std::nullopt;
          ++i;
        } else {
          if (i + 4 > end) return std::nullopt;
          for (int k = 0; k < 4; ++k) {
            if (hex(src[i]) < 0) return std::nullopt;
            v = v * 16 + static_cast<char32_t>(hex(src[i++]));
          }
        }
        out.value.push_back(v);
        break;
      }
      default:
        if (e >= '1' && e <= '9') return std::nullopt;  // legacy octal, or \8 and \9
        if (line_end(e)) {
          if (e == '\r' && i < end && src[i] == '\n') ++i;
          break;  // a line continuation adds nothing
        }
        out.value.push_back(e);
    }
  }
  // Script strings are UTF-16: an escaped surrogate pair is one character.
  std::vector<char32_t> joined;
  for (std::size_t k = 0; k < out.value.size(); ++k) {
    const char32_t hi = out.value[k];
    if (hi >= 0xD800 && hi <= 0xDBFF && k + 1 < out.value.size() && out.value[k + 1] >= 0xDC00 &&
        out.value[k + 1] <= 0xDFFF) {
      joined.push_back(0x10000 + ((hi - 0xD800) << 10) + (out.value[k + 1] - 0xDC00));
      ++k;
    } else {
      joined.push_back(hi);
    }
  }
  out.value = std::move(joined);
  return out;
}

}  // namespace velmo::fuzz
