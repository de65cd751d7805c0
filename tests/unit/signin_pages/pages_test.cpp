// What the sign-in commands decide without a host or a store: the exact text of the state
// reply.
#include <gtest/gtest.h>

#include <string>

#include "signin/commands.h"

namespace velmo::signin_pages {
namespace {

TEST(SigninPages, StateReplyIsCompactOneKeyObject) {
  EXPECT_EQ(signin_state_reply(true).dump(), R"({"signed_in":true})");
  EXPECT_EQ(signin_state_reply(true).dump().size(), 18u);
  EXPECT_EQ(signin_state_reply(false).dump(), R"({"signed_in":false})");
}

}  // namespace
}  // namespace velmo::signin_pages
