// The sign-out marker reader: any file content reads as the signed 64-bit decimal that it
// holds between Unicode white space (an optional sign, digits and nothing else), or as 0;
// and every value as written ("<value>\n") reads back as itself.
#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "velmo/signin/signin_env.h"
#include "utf8_reference.h"

namespace {

std::int64_t reference(std::string_view content) {
  const auto decoded = velmo::fuzz::decode_utf8(content);
  if (!decoded.valid) return 0;
  const auto& cps = decoded.code_points;
  std::size_t b = 0, e = cps.size();
  while (b < e && u_isUWhiteSpace(static_cast<UChar32>(cps[b]))) ++b;
  while (e > b && u_isUWhiteSpace(static_cast<UChar32>(cps[e - 1]))) --e;
  bool negative = false;
  if (b < e && (cps[b] == '+' || cps[b] == '-')) negative = cps[b++] == '-';
  if (b == e) return 0;
  __int128 value = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (cps[i] < '0' || cps[i] > '9') return 0;
    value = value * 10 + (cps[i] - '0');
    if (value > static_cast<__int128>(INT64_MAX) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > INT64_MAX) return 0;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view content = velmo::fuzz::text_of(data, size);
  FUZZ_CHECK(velmo::signin::parse_signed_out_at(content) == reference(content));
  if (size >= sizeof(std::int64_t)) {
    std::int64_t value;
    std::memcpy(&value, data, sizeof value);
    FUZZ_CHECK(velmo::signin::parse_signed_out_at(std::to_string(value) + "\n") == value);
  }
  return 0;
}
