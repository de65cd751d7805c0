/*
 * Checks that percent decoding works on bytes and leaves malformed escapes alone, and that its
 * result becomes valid UTF-8 only through a separate repair.
 */
#include "velmo/text/percent.h"

#include <gtest/gtest.h>

#include <string>

#include "velmo/text/utf8.h"

namespace {

using velmo::text::percent_decode;

TEST(PercentDecode, TwoHexDigitsMakeAByteAndAnythingElseStays) {
  EXPECT_EQ(percent_decode("a%2Fb%2f"), "a/b/");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  // The first percent has no hex digits after it and stays; decoding resumes at the very next
  // character, where %41 gives "A".
  EXPECT_EQ(percent_decode("%%41%"), "%A%");
  EXPECT_EQ(percent_decode("%FF%00"), std::string("\xFF\0", 2));  // bytes, not text
}

TEST(PercentDecode, ThenRepairedReplacesInvalidUtf8) {
  const auto lossy = [](const char* in) { return velmo::text::to_valid_utf8(percent_decode(in)); };
  EXPECT_EQ(lossy("a%2Fb"), "a/b");
  EXPECT_EQ(lossy("%E2%82"), "\xEF\xBF\xBD");                                // truncated sequence
  EXPECT_EQ(lossy("%C0%AF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                    // overlong form
  EXPECT_EQ(lossy("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");     // surrogate
  EXPECT_EQ(lossy("%F0%9F%98%80"), "\xF0\x9F\x98\x80");
}

}  // namespace
