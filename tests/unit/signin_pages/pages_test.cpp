// What the sign-in commands decide without a host or a store: the blank test of mint and
// share, and the exact text of the state reply.
#include <gtest/gtest.h>

#include <string>

#include "signin/commands.h"
#include "signin/jobs.h"

namespace velmo::signin_pages {
namespace {

TEST(SigninPages, BlankMeansOnlyUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    bool blank;
  } cases[] = {
      {"", true},
      {"   ", true},
      {"\t\n\r\v\f", true},
      {"\u00a0\u3000\u2028\u205f", true},  // no-break, ideographic, line separator, math space
      {" tok ", false},
      {"\u200b", false},  // zero-width space is not White_Space
      {"\xff", false},    // not UTF-8: content, not space
      {" \xe3\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << '"' << c.text << '"';
}

TEST(SigninPages, StateReplyIsCompactOneKeyObject) {
  EXPECT_EQ(signin_state_reply(true).dump(), R"({"signed_in":true})");
  EXPECT_EQ(signin_state_reply(true).dump().size(), 18u);
  EXPECT_EQ(signin_state_reply(false).dump(), R"({"signed_in":false})");
}

}  // namespace
}  // namespace velmo::signin_pages
