// The credential blob: UTF-8 text becomes UTF-16LE and back unchanged, and a blob reads as
// text exactly when it is whole UTF-16 (even length, no lone surrogate), whose text writes
// the same blob again.
#include <optional>
#include <string>

#include "check.h"
#include "utf8_reference.h"
#include "velmo/platform/credstore.h"

namespace {

using velmo::credstore::utf16le_to_utf8;
using velmo::credstore::utf8_to_utf16le;

// The code points of a blob, read apart from the credential store; none when it is not UTF-16LE.
std::optional<std::vector<char32_t>> reference_utf16(std::string_view blob) {
  if (blob.size() % 2) return std::nullopt;
  std::vector<char32_t> out;
  char32_t high = 0;
  for (std::size_t i = 0; i < blob.size(); i += 2) {
    const char32_t u = static_cast<unsigned char>(blob[i]) | (static_cast<unsigned char>(blob[i + 1]) << 8);
    const bool is_high = u >= 0xD800 && u < 0xDC00, is_low = u >= 0xDC00 && u < 0xE000;
    if (high) {
      if (!is_low) return std::nullopt;
      out.push_back(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
      high = 0;
    } else if (is_high) {
      high = u;
    } else if (is_low) {
      return std::nullopt;
    } else {
      out.push_back(u);
    }
  }
  if (high) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view bytes = velmo::fuzz::text_of(data, size);

  // The bytes as text.
  const auto decoded = velmo::fuzz::decode_utf8(bytes);
  const auto blob = utf8_to_utf16le(bytes);
  FUZZ_CHECK(blob.ok() == decoded.valid);
  if (blob) {
    std::size_t units = 0;
    for (char32_t c : decoded.code_points) units += c >= 0x10000 ? 2 : 1;
    FUZZ_CHECK(blob->size() == 2 * units);
    const auto back = utf16le_to_utf8(*blob);
    FUZZ_CHECK(back.ok() && *back == bytes);
  }

  // The bytes as a blob.
  const auto expected = reference_utf16(bytes);
  const auto text = utf16le_to_utf8(bytes);
  FUZZ_CHECK(text.ok() == expected.has_value());
  if (!text) {
    FUZZ_CHECK(!velmo::credstore::is_not_found(text.error()));
    return 0;
  }
  FUZZ_CHECK(*text == velmo::fuzz::encode_utf8(*expected));
  const auto again = utf8_to_utf16le(*text);
  FUZZ_CHECK(again.ok() && *again == bytes);
  return 0;
}
