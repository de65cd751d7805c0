#include <cstdint>

#include "velmo/platform/credstore.h"
#include "velmo/text/utf8.h"

namespace velmo::credstore {
namespace {

velmo::Error failed(std::string m) { return velmo::make_error(std::move(m), static_cast<int>(StoreError::Failed)); }

void put_unit(std::string& out, std::uint16_t u) {
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>(u >> 8));
}

}  // namespace

bool is_not_found(const velmo::Error& e) { return e.kind == static_cast<int>(StoreError::NotFound); }

velmo::Result<std::string> utf8_to_utf16le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  std::size_t i = 0;
  while (i < s.size()) {
    const auto next = text::next_code_point(s, i);
    if (!next) return failed("text is not UTF-8");
    char32_t cp = *next;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put_unit(out, static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
      put_unit(out, static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      put_unit(out, static_cast<std::uint16_t>(cp));
    }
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
      text::append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(u - 0xD800) << 10) | (lo - 0xDC00)));
      ++k;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return failed("secret is not UTF-16");
    } else {
      text::append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace velmo::credstore
