// The constant access-control tables: manifests and the capability's grants.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "velmo/config/acl_tables.h"
#include "velmo/settings.h"

namespace {

using velmo::framework::AccessControl;
using velmo::framework::ManifestTable;
using velmo::framework::Permission;

// One manifest table serves the whole suite: it is built before the first TEST_F runs and deleted
// after the last, so table() is usable only from inside a test of this fixture. Tests receive it
// as const and cannot change what a later one sees.
class ManifestTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { table_ = new ManifestTable(velmo::config::build_permission_manifests()); }
  static void TearDownTestSuite() { delete table_; }
  static const ManifestTable& table() { return *table_; }
  static ManifestTable* table_;
};
ManifestTable* ManifestTableTest::table_ = nullptr;

// The keys in the map's own iteration order. Comparing the result with a literal vector therefore
// checks order and the absence of extra keys as well as the names.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map) out.push_back(k);
  return out;
}

// In byte order the underscore of __app-acl__ (0x5F) comes before the c of core (0x63), and core
// comes before core:app because a string sorts ahead of its own extensions.
TEST_F(ManifestTableTest, ElevenManifestsInByteOrder) {
  EXPECT_EQ(keys_of(table()),
            (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image",
                                      "core:menu", "core:path", "core:resources", "core:tray",
                                      "core:webview", "core:window"}));
}

TEST_F(ManifestTableTest, SizesAndDefaultGroups) {
  struct Row {
    const char* key;
    size_t permissions;
    int default_members;  // -1: no default group
  };
  // The permission column adds up to 366, twice the 183 commands, because a command has one allow
  // and one deny permission. A new command therefore changes its row by two and both totals below.
  // The core row has no permissions, just nine group members that point at the nine core:
  // manifests.
  const Row rows[] = {
      {"__app-acl__", 40, -1}, {"core", 0, 9},        {"core:app", 30, 8},
      {"core:event", 8, 4},    {"core:image", 10, 5}, {"core:menu", 44, 22},
      {"core:path", 16, 8},    {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 156, 28},
  };
  size_t permissions = 0;
  std::set<std::string> commands;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const auto& m = table().at(row.key);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    if (row.default_members < 0) {
      EXPECT_FALSE(m.default_group.has_value());
    } else {
      ASSERT_TRUE(m.default_group.has_value());
      EXPECT_EQ(m.default_group->members.size(), static_cast<size_t>(row.default_members));
      EXPECT_EQ(m.default_group->identifier, "default");
      EXPECT_EQ(m.default_group->description, "");
    }
    EXPECT_TRUE(m.groups.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());
    permissions += m.permissions.size();
    for (const auto& [id, p] : m.permissions) {
      // The manifest key goes in front because short command names recur: new belongs to
      // core:image, core:menu and core:tray, and without the prefix the set would count it once
      // instead of three times.
      for (const auto& c : p.allow) commands.insert(std::string(row.key) + "/" + c);
      for (const auto& c : p.deny) commands.insert(std::string(row.key) + "/" + c);
    }
  }
  EXPECT_EQ(permissions, 366u);
  EXPECT_EQ(commands.size(), 183u);
}

// Invariants 1-4 over every permission of every manifest.
TEST_F(ManifestTableTest, EveryPermissionNamesOneCommandAndComesInPairs) {
  for (const auto& [key, m] : table()) {
    SCOPED_TRACE(key);
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.version || p.description || p.scope_allow || p.scope_deny || p.platforms);
      const bool allow = id.rfind("allow-", 0) == 0;
      ASSERT_TRUE(allow || id.rfind("deny-", 0) == 0);
      const auto& list = allow ? p.allow : p.deny;
      ASSERT_EQ(list.size(), 1u);
      EXPECT_TRUE((allow ? p.deny : p.allow).empty());
      // Rebuilds the identifier from the command: set_size in an allow list becomes
      // allow-set_size, and the loop turns that into allow-set-size. The size check above is what
      // makes list[0] valid.
      std::string expected = (allow ? "allow-" : "deny-") + list[0];
      for (char& c : expected) c = c == '_' ? '-' : c;
      EXPECT_EQ(id, expected);
      // Swaps the prefix, 6 characters for allow- and 5 for deny-, so allow-emit looks for
      // deny-emit and the reverse. This catches a missing half on either side.
      const std::string twin = allow ? "deny-" + id.substr(6) : "allow-" + id.substr(5);
      EXPECT_EQ(m.permissions.count(twin), 1u) << "missing " << twin;
    }
    // A manifest may lack a default group, as __app-acl__ does. Its permissions have been checked
    // by now, so just the member checks are skipped.
    if (!m.default_group) continue;
    for (const std::string& member : m.default_group->members) {
      SCOPED_TRACE(member);
      // Members of the core group name another manifest's default group, while in the other
      // manifests a member names an allow permission of the same manifest.
      if (key == "core") {
        // Keeps size() - 8 from wrapping around and leaves something before the suffix:
        // core:path:default has 17 characters, so the target is the first 9, core:path.
        ASSERT_GT(member.size(), 8u);
        EXPECT_EQ(member.substr(member.size() - 8), ":default");
        const std::string target = member.substr(0, member.size() - 8);
        ASSERT_EQ(table().count(target), 1u);
        EXPECT_TRUE(table().at(target).default_group.has_value());
      } else {
        EXPECT_EQ(member.rfind("allow-", 0), 0u);
        EXPECT_EQ(m.permissions.count(member), 1u);
      }
    }
  }
}

// Spells out pairs of command and identifier by hand, so the naming rule is checked against
// literals too and not just against the replacement loop in the test above.
TEST_F(ManifestTableTest, NameConversion) {
  struct Row {
    const char* manifest;
    const char* command;
    const char* allow_id;
  };
  const Row rows[] = {
      {"__app-acl__", "velmo_update_install", "allow-velmo-update-install"},
      {"__app-acl__", "velmo_signin_forget_here", "allow-velmo-signin-forget-here"},
      {"core:webview", "print", "allow-print"},
      {"core:window", "set_size", "allow-set-size"},
      {"core:menu", "set_as_windows_menu_for_nsapp", "allow-set-as-windows-menu-for-nsapp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const auto& perms = table().at(row.manifest).permissions;
    ASSERT_EQ(perms.count(row.allow_id), 1u);
    EXPECT_EQ(perms.at(row.allow_id).allow, std::vector<std::string>{row.command});
    const std::string deny_id = "deny-" + std::string(row.allow_id).substr(6);
    ASSERT_EQ(perms.count(deny_id), 1u);
    EXPECT_EQ(perms.at(deny_id).deny, std::vector<std::string>{row.command});
  }
}

TEST_F(ManifestTableTest, PermissionOrderPutsAllowRunFirstAndShorterPrefixFirst) {
  EXPECT_EQ(keys_of(table().at("core:event").permissions),
            (std::vector<std::string>{"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten",
                                      "deny-emit", "deny-emit-to", "deny-listen", "deny-unlisten"}));
  // With 20 commands the allow entries fill positions 0 to 19 and the deny entries 20 to 39, so
  // the two indexed checks sit on either side of the boundary. Adding or removing a command moves
  // it.
  const auto app = keys_of(table().at("__app-acl__").permissions);
  EXPECT_EQ(app.front(), "allow-pavo-devtools");
  EXPECT_EQ(app[19], "allow-velmo-window-ctl");
  EXPECT_EQ(app[20], "deny-pavo-devtools");
  EXPECT_EQ(app.back(), "deny-velmo-window-ctl");
}

// Group members keep a list order of their own, unlike the sorted permission keys: core:path comes
// before core:app, and allow-resolve-directory before allow-resolve. Sorting the members would
// fail here.
TEST_F(ManifestTableTest, DefaultGroupOrders) {
  EXPECT_EQ(table().at("core").default_group->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(table().at("core:path").default_group->members,
            (std::vector<std::string>{"allow-resolve-directory", "allow-resolve", "allow-normalize",
                                      "allow-join", "allow-dirname", "allow-extname", "allow-basename",
                                      "allow-is-absolute"}));
  EXPECT_EQ(table().at("core:webview").default_group->members,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                      "allow-webview-size", "allow-internal-toggle-devtools"}));
  const auto& window = table().at("core:window").default_group->members;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
}

TEST(AccessControlTablesTest, AllowedCommandsAndGrants) {
  const AccessControl acl = velmo::config::build_access_control();
  EXPECT_EQ(acl.manifests.size(), 11u);
  EXPECT_TRUE(acl.denied_commands.empty());
  EXPECT_TRUE(acl.command_scopes.empty());
  EXPECT_TRUE(acl.global_scopes.empty());
  EXPECT_TRUE(acl.has_app_manifest);

  // The expected keys, written out from the capability's list rather than the manifests.
  std::set<std::string> expected = {
      "pavo_devtools", "pavo_private_window", "pavo_set_options", "tts_available", "tts_speak",
      "tts_stop", "velmo_app_ready", "velmo_gate_open", "velmo_gate_show", "velmo_open_app_window",
      "velmo_open_window", "velmo_signin_forget", "velmo_signin_forget_here", "velmo_signin_mint",
      "velmo_signin_share", "velmo_signin_state", "velmo_update_begin", "velmo_update_chunk",
      "velmo_update_install", "velmo_window_ctl"};
  // Grouped by the part of the manifest key after core:, which is how a plugin key is written:
  // version in app becomes plugin:app|version. The group sizes equal those of the default groups,
  // 92 in all.
  const std::pair<const char*, std::vector<const char*>> groups[] = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "framework_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                "new", "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                  "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                  "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                  "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                  "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  for (const auto& [group, commands] : groups) {
    for (const char* c : commands) expected.insert("plugin:" + std::string(group) + "|" + c);
  }
  // 20 application commands and 92 from the groups. The set would silently merge a name written
  // twice, which this count exposes.
  ASSERT_EQ(expected.size(), 112u);
  const auto keys = keys_of(acl.allowed_commands);
  EXPECT_EQ(keys, (std::vector<std::string>(expected.begin(), expected.end())));

  const std::string origins[] = {"https://" + std::string(velmo::settings::kAppHost),
                                 "https://" + std::string(velmo::settings::kOtherHost),
                                 "https://*." + std::string(velmo::settings::kPlatformDomain)};
  for (const auto& [key, grants] : acl.allowed_commands) {
    SCOPED_TRACE(key);
    ASSERT_EQ(grants.size(), 4u);
    EXPECT_TRUE(grants[0].caller.is_local());
    for (int i = 0; i < 3; ++i) {
      ASSERT_FALSE(grants[i + 1].caller.is_local());
      EXPECT_EQ(grants[i + 1].caller.origin().source, origins[i]);
      ASSERT_TRUE(grants[i + 1].caller.origin().pattern);
      EXPECT_EQ(grants[i + 1].caller.origin().pattern->source(), origins[i]);
    }
    for (const auto& g : grants) {
      ASSERT_EQ(g.windows.size(), 3u);
      EXPECT_EQ(g.windows[0].source(), "main");
      EXPECT_EQ(g.windows[1].source(), "velmo-dorvik-*");
      EXPECT_EQ(g.windows[2].source(), "private-*");
      // With no web-view patterns in a grant, a caller has to match by its window label.
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_FALSE(g.scope_id.has_value());
    }
  }
}

}  // namespace

namespace {

TEST(AccessControlTablesDeathTest, AnOriginThatDoesNotCompileStopsTheProcess) {
  // The threadsafe style starts the test program afresh for the child process instead of only
  // forking, so threads already running here do not affect it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression, so the parentheses, backslash and plus are escaped
  // once for the regex and again for C++. The message has to quote the refused pattern.
  EXPECT_DEATH(velmo::config::detail::compile_origin_or_stop("https://app.velmo.io:(\\d+)"),
               "origin pattern \"https://app.velmo.io:\\(\\\\d\\+\\)\" does not compile: ");
  EXPECT_EQ(velmo::config::detail::compile_origin_or_stop("https://*.velmo.io").source, "https://*.velmo.io");
}

}  // namespace
