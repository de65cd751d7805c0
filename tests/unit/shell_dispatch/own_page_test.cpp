#include "panel/own_page.h"

#include <gtest/gtest.h>

#include "panel/panel_url.h"

namespace velmo::shell {
namespace {

struct HostCase {
  const char* candidate;
  bool same;
};

// The child windows' script and the forget-here reload carry its serialisation, which must
// be the built-in text itself.
TEST(BuiltinPanelUrl, IsTheBuiltInTextParsedOnce) {
  const url::Url* builtin = builtin_panel_url();
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin_panel_url(), builtin);
  EXPECT_EQ(builtin->href(), PANEL_URL_BUILTIN);
}

TEST(SamePanelHost, OnlyHttpsOnTheBuiltInHostPasses) {
  const url::Url* builtin = builtin_panel_url();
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
