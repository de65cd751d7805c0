#include <cstdint>

#include "velmo/platform/credstore.h"

namespace velmo::credstore {
namespace {

velmo::Error failed(std::string m) { return velmo::make_error(std::move(m), static_cast<int>(StoreError::Failed)); }

void put_unit(std::string& out, std::uint16_t u) {
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>(u >> 8));
}

void put_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool is_not_found(const velmo::Error& e) { return e.kind == static_cast<int>(StoreError::NotFound); }

velmo::Result<std::string> utf8_to_utf16le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0;
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (b0 < 0x80) { cp = b0; len = 1; }
    else if ((b0 & 0xE0) == 0xC0) { cp = b0 & 0x1F; len = 2; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { cp = b0 & 0x0F; len = 3; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { cp = b0 & 0x07; len = 4; min = 0x10000; }
    else return failed("text is not UTF-8");
    if (i + len > s.size()) return failed("text is not UTF-8");
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return failed("text is not UTF-8");
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return failed("text is not UTF-8");
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put_unit(out, static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
      put_unit(out, static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      put_unit(out, static_cast<std::uint16_t>(cp));
    }
    i += len;
  }
  return out;
}

velmo::Result<std::string> utf16le_to_utf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return failed("secret has an odd number of bytes");
  auto unit = [&](std::size_t k) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                      (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  const std::size_t n = bytes.size() / 2;
  std::string out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= n) return failed("secret is not UTF-16");
      const std::uint16_t lo = unit(k + 1);
      if (lo < 0xDC00 || lo > 0xDFFF) return failed("secret is not UTF-16");
      put_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(u - 0xD800) << 10) | (lo - 0xDC00)));
      ++k;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return failed("secret is not UTF-16");
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

}  // namespace velmo::credstore
