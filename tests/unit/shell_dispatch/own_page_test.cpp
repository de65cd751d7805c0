#include "main/own_page.h"

#include <gtest/gtest.h>

#include "main/startup.h"

namespace velmo::shell {
namespace {

struct HostCase {
  const char* candidate;
  bool same;
};

TEST(SamePanelHost, OnlyHttpsOnTheBuiltInHostPasses) {
  const auto builtin = url::Url::parse(PANEL_URL_BUILTIN);
  ASSERT_TRUE(builtin);
  const HostCase cases[] = {
      {"https://app.velmo.io/app/orvanta", true},
      {"https://app.velmo.io:8443/game?x=1#y", true},  // the port plays no part
      {"HTTPS://APP.VELMO.IO/", true},                 // compared as the parser writes them
      {"https://app.velmo.io./", false},               // a trailing dot is another host text
      {"http://app.velmo.io/app/orvanta", false},
      {"wss://app.velmo.io/", false},
      {"https://dorvik.velmo.io/", false},
      {"https://app.velmo.io.evil.example/", false},
      {"https://evil.example/?u=https://app.velmo.io/", false},
      {"https://user@evil.example/", false},
      {"https://app.velmo.io@evil.example/", false},
  };
  for (const auto& c : cases) {
    const auto candidate = url::Url::parse(c.candidate);
    ASSERT_TRUE(candidate) << c.candidate;
    EXPECT_EQ(same_panel_host(*builtin, *candidate), c.same) << c.candidate;
  }
}

TEST(IsOwnPage, AWindowWithoutAViewIsNotTheOwnPage) {
  // The view's address cannot be had: the gate refuses rather than guessing.
  EXPECT_FALSE(is_own_page(framework::Window{}));
}

}  // namespace
}  // namespace velmo::shell
