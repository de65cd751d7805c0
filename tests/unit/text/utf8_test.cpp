#include "velmo/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velmo::text::is_valid_utf8;
using velmo::text::trim_white_space;

TEST(TrimWhiteSpace, TrimsUnicodeSpaceAndStopsAtBrokenBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"  0 ", "0"},
      {"\u3000\u20280\u00a0\u2029", "0"},   // ideographic space, separators, no-break space
      {"\u200b0", "\u200b0"},               // zero-width space is not white space
      {"a b", "a b"},                       // inner space stays
      {"\xff 0 \xff", "\xff 0 \xff"},       // bytes that are not UTF-8 are never trimmed
      {" 0\xe3\x80", "0\xe3\x80"},          // a cut-off space at the end is not a space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(IsValidUtf8, RefusesOverlongSurrogatesAndOutOfRange) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("h\u00e9\u20ac\U0001F600"));
  for (const std::string bad : {"\xc0\x80", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xe2\x82"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
