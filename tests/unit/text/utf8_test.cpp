#include "velmo/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velmo::text::is_blank;
using velmo::text::is_valid_utf8;
using velmo::text::to_valid_utf8;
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

TEST(IsBlank, OnlyUnicodeWhiteSpaceIsBlank) {
  struct Case {
    const char* text;
    bool blank;
  } cases[] = {
      {"", true},
      {"   ", true},
      {" \n\t\r", true},
      {"\t\n\r\v\f", true},
      {"\u00a0\u3000\u2028\u205f", true},  // no-break, ideographic, line separator, math space
      {"\u00A0\u2003\u3000\u2028", true},
      {" tok ", false},
      {" a ", false},
      {"\u200b", false},  // zero-width space is not White_Space
      {"\xff", false},    // not UTF-8: content, not space
      {" \xe3\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << '"' << c.text << '"';
}

TEST(ToValidUtf8, OneReplacementForEachMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"h\u00e9\u20ac\U0001F600", "h\u00e9\u20ac\U0001F600"},  // valid text is kept
      {"a\xff" "b", "a" + r + "b"},
      {"\xe2\x82", r},                  // a cut-off sequence is one subpart
      {"\xe2\x82x", r + "x"},
      {"\xc0\xaf", r + r},              // overlong: neither byte can start a sequence
      {"\xe0\x80\xaf", r + r + r},
      {"\xed\xa0\x80", r + r + r},      // a surrogate
      {"\xf0\x9f\x98", r},              // a cut-off four-byte sequence
      {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xf5\x80", r + r},              // a byte above F4 stands alone
      {"\x80\x80", r + r},
      {"\xe2\x82\xe2\x82\xac", r + "\u20ac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.in))) << c.in;
  }
}

}  // namespace
