// The command check against the program's real tables, and its rules on small fixtures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo/config/acl_tables.h"
#include "velmo/framework/acl.h"

namespace {

using velmo::framework::AccessControl;
using velmo::framework::AdmitOptions;
using velmo::framework::Caller;
using velmo::framework::CallerContext;
using velmo::framework::CommandGrant;
using velmo::framework::WebviewLabel;
using velmo::framework::WindowLabel;
using velmo::framework::admit_command;
using velmo::framework::admit_command_grants;
using velmo::url::LabelPattern;
using velmo::url::Url;

// Built on the first call and then shared by the tests that use the program's own tables; the
// reference stays valid until the program ends.
const AccessControl& tables() {
  static const AccessControl acl = velmo::config::build_access_control();
  return acl;
}

// A caller for a test case: local when address is null.
struct TestCaller {
  // Owns the parsed address, because caller holds just a pointer to it. A TestCaller must stay
  // where it was built and outlive the check: a copy's caller would still point into the original.
  std::optional<Url> url;
  Caller caller;
  explicit TestCaller(const char* address) {
    if (address == nullptr) {
      caller = Caller{true, nullptr};
      return;
    }
    auto parsed = Url::parse(address);
    EXPECT_TRUE(parsed.ok()) << address;
    if (parsed.ok()) url = std::move(parsed).value();
    caller = Caller{false, url ? &*url : nullptr};
  }
};

// The window and web-view labels cannot trade places, nor be given as bare text.
template <class Window, class Webview>
constexpr bool admits_labels = requires(const AccessControl& acl, Window window, Webview webview, const Caller& c) {
  // True when this call compiles for the given label types. The call is never run; a mismatch
  // gives false instead of a build error.
  admit_command(acl, "cmd", window, webview, c);
};
static_assert(admits_labels<WindowLabel, WebviewLabel>);
static_assert(!admits_labels<WebviewLabel, WindowLabel>);
static_assert(!admits_labels<std::string_view, std::string_view>);
static_assert(!admits_labels<const char*, const char*>);

constexpr const char* kPanel = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2";

// Runs over the keys the table itself holds, so a newly allowed command is covered without a
// change here. A key passes if one of its grants fits both the window main and the address's
// origin.
TEST(AdmitCommandTest, MainOnTheApplicationHostAdmitsEveryAllowedKey) {
  TestCaller c(kPanel);
  for (const auto& [key, grants] : tables().allowed_commands) {
    EXPECT_TRUE(admit_command(tables(), key, WindowLabel("main"), WebviewLabel("main"), c.caller).ok()) << key;
  }
}

TEST(AdmitCommandTest, CaseTable) {
  struct Case {
    const char* command;
    const char* window;
    const char* address;  // null: a local page
    bool admitted;
  };
  const Case cases[] = {
      // keys without an entry, though some have permissions in a manifest
      {"plugin:window|set_size", "main", kPanel, false},
      {"plugin:webview|print", "main", kPanel, false},
      {"velmo_made_up", "main", kPanel, false},
      {"plugin:window|title", "main", kPanel, true},
      {"velmo_window_ctl", "main", kPanel, true},
      // window labels
      {"velmo_window_ctl", "velmo-dorvik-", kPanel, true},
      {"velmo_window_ctl", "velmo-dorvik-7", kPanel, true},
      {"velmo_window_ctl", "private-", kPanel, true},
      {"velmo_window_ctl", "private-x1", kPanel, true},
      {"velmo_window_ctl", "Main", kPanel, false},
      {"velmo_window_ctl", "MAIN", kPanel, false},
      {"velmo_window_ctl", "velmo-game", kPanel, false},
      {"velmo_window_ctl", "main2", kPanel, false},
      {"velmo_window_ctl", "xmain", kPanel, false},
      {"velmo_window_ctl", "Private-x", kPanel, false},
      {"plugin:event|listen", "velmo-game", kPanel, false},
      {"velmo_window_ctl", "", kPanel, false},
      // origins
      {"velmo_window_ctl", "main", "http://app.velmo.io/app/orvanta", false},
      {"velmo_window_ctl", "main", "https://velmo.io/", false},
      {"velmo_window_ctl", "main", "https://example.com/", false},
      {"velmo_window_ctl", "main", "https://app.velmo.io.example.com/", false},
      {"velmo_window_ctl", "main", "https://evilvelmo.io/", false},
      {"velmo_window_ctl", "main", "https://app.velmo.io:8443/", false},
      {"velmo_window_ctl", "main", "wss://app.velmo.io/", false},
      {"velmo_window_ctl", "main", "https://app.velmo.io:443/", true},
      {"velmo_window_ctl", "main", "https://APP.Velmo.IO/", true},
      {"velmo_window_ctl", "main", "https://app.velmo.io/a/b?x=1&y=2#frag", true},
      {"velmo_window_ctl", "main", "https://dorvik.velmo.io/path?q#h", true},
      {"velmo_window_ctl", "main", "https://a.b.velmo.io/", true},
      {"velmo_window_ctl", "main", "https://app.velmo.io", true},
      // local pages
      {"velmo_window_ctl", "main", nullptr, true},
      {"plugin:app|version", "private-", nullptr, true},
      {"velmo_window_ctl", "velmo-game", nullptr, false},
      {"plugin:window|set_size", "main", nullptr, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.command) + " / " + tc.window + " / " + (tc.address ? tc.address : "local"));
    TestCaller c(tc.address);
    auto r = admit_command(tables(), tc.command, WindowLabel(tc.window), WebviewLabel(""), c.caller);
    EXPECT_EQ(r.ok(), tc.admitted);
    if (!r.ok()) {
      // A refusal carries the same wording with the key filled in, whether the key is unknown, the
      // window is wrong or the origin is.
      EXPECT_EQ(r.error().message, velmo::framework::refusal_text(tc.command));
      EXPECT_NE(r.error().message.find(tc.command), std::string::npos);
    }
  }
}

// Pages match on these words; the text must not drift, whatever the command's length.
TEST(AdmitCommandTest, RefusalTextIsFixed) {
  EXPECT_EQ(velmo::framework::refusal_text("velmo_window_ctl"), "command velmo_window_ctl is not allowed here");
  // An empty key leaves the two spaces around it standing next to each other.
  EXPECT_EQ(velmo::framework::refusal_text(""), "command  is not allowed here");
  const std::string long_key(300, 'k');
  EXPECT_EQ(velmo::framework::refusal_text(long_key), "command " + long_key + " is not allowed here");
}

// A null address is normal for a local caller, but a remote caller without one has no origin to
// match, so not even the wildcard grant applies. The window main is allowed, which rules out the
// label as the cause.
TEST(AdmitCommandTest, RemoteCallerWithoutAnAddressIsRefused) {
  EXPECT_FALSE(
      admit_command(tables(), "velmo_window_ctl", WindowLabel("main"), WebviewLabel("main"), Caller{false, nullptr}).ok());
}

TEST(AdmitCommandTest, KeptGrantsFollowListOrder) {
  struct Case {
    const char* address;
    std::vector<std::string> sources;  // "local" for the local grant
  };
  const Case cases[] = {
      {nullptr, {"local"}},
      {"https://app.velmo.io/x", {"https://app.velmo.io", "https://*.velmo.io"}},
      {"https://dorvik.velmo.io/", {"https://dorvik.velmo.io", "https://*.velmo.io"}},
      {"https://shop.velmo.io/", {"https://*.velmo.io"}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.address ? tc.address : "local");
    TestCaller c(tc.address);
    auto r = admit_command_grants(tables(), "tts_speak", WindowLabel("main"), WebviewLabel(""), c.caller);
    ASSERT_TRUE(r.ok());
    std::vector<std::string> got;
    for (const CommandGrant* g : *r) got.push_back(g->caller.is_local() ? "local" : g->caller.origin().source);
    EXPECT_EQ(got, tc.sources);
  }
}

// Small hand-built tables for the rules the program's own tables cannot show.
CommandGrant grant(std::vector<const char*> windows, std::vector<const char*> webviews) {
  // The grant is for local callers. value() is called without a check, so the patterns passed in
  // have to compile.
  CommandGrant g;
  g.caller = CallerContext::local();
  for (const char* w : windows) g.windows.push_back(LabelPattern::compile(w).value());
  for (const char* w : webviews) g.webviews.push_back(LabelPattern::compile(w).value());
  return g;
}

TEST(AdmitCommandTest, WebviewPatternAloneIsEnough) {
  AccessControl acl;
  acl.allowed_commands["cmd"].push_back(grant({"main"}, {"wv-*"}));
  const Caller local{true, nullptr};
  // Either label is enough: other with wv-1 passes through the web-view pattern, main with nope
  // through the window pattern, and other with nope matches neither.
  EXPECT_TRUE(admit_command(acl, "cmd", WindowLabel("other"), WebviewLabel("wv-1"), local).ok());
  EXPECT_TRUE(admit_command(acl, "cmd", WindowLabel("main"), WebviewLabel("nope"), local).ok());
  EXPECT_FALSE(admit_command(acl, "cmd", WindowLabel("other"), WebviewLabel("nope"), local).ok());
}

TEST(AdmitCommandTest, DenialWinsAndChannelFetchNeedsNoGrant) {
  AccessControl acl;
  // Allow and deny match the same labels, so the refusal below shows that denial takes precedence.
  acl.allowed_commands["cmd"].push_back(grant({"*"}, {}));
  acl.denied_commands["cmd"].push_back(grant({"*"}, {}));
  const Caller local{true, nullptr};
  const AdmitOptions fetch{.internal_channel_fetch = true};
  EXPECT_FALSE(admit_command(acl, "cmd", WindowLabel("main"), WebviewLabel("main"), local).ok());
  // The channel-fetch option does not lift a denial.
  EXPECT_FALSE(admit_command(acl, "cmd", WindowLabel("main"), WebviewLabel("main"), local, fetch).ok());

  // The channel fetch has no key and comes from a window that may call nothing else.
  const Caller remote{false, nullptr};
  const WindowLabel game("velmo-game");
  // The same call passes with the option and fails without it, though velmo-game matches no window
  // pattern and the caller has no address. The option is what lets it through.
  EXPECT_TRUE(admit_command(tables(), "plugin:__channel|fetch", game, WebviewLabel(""), remote, fetch).ok());
  EXPECT_FALSE(admit_command(tables(), "plugin:__channel|fetch", game, WebviewLabel(""), remote).ok());
}

TEST(AdmitCommandTest, EmptyOrMovedFromTablesRefuse) {
  AccessControl acl = velmo::config::build_access_control();
  AccessControl moved = std::move(acl);
  const Caller local{true, nullptr};
  // Checks the target of the move first. This shows that the command, window and caller are
  // acceptable, so the refusals below come from tables without entries.
  EXPECT_TRUE(admit_command(moved, "tts_stop", WindowLabel("main"), WebviewLabel(""), local).ok());
  EXPECT_FALSE(admit_command(acl, "tts_stop", WindowLabel("main"), WebviewLabel(""), local).ok());  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(admit_command(AccessControl{}, "tts_stop", WindowLabel("main"), WebviewLabel(""), local).ok());
}

}  // namespace
