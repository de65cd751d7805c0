/*
 * Checks the separate pieces of the shell's start: the panel address, the window title, the
 * environment variables for the web view and the thread that builds the application context. Title
 * and variable tests work on the environment of this very process, so each first sets or clears
 * the variables it depends on. The context tests run code on another thread and look at what it
 * left behind after the call has returned.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "main/startup.h"
#include "panel/panel_url.h"
#include "velmo/appconfig/appconfig.h"
#include "velmo/assets/asset_table.h"

namespace {

using namespace velmo::shell;

TEST(PanelUrl, BuiltInTextIsTheAppHostsPanelPage) {
  // The address is spelled out here because the next test compares against the constant and would
  // not notice a change in it.
  EXPECT_EQ(PANEL_URL_BUILTIN, "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2");
}

// The result is either argument 1 exactly as passed or the built-in address, never a repaired
// mixture. Scheme and host are compared without regard to case, yet the capitals stay in the
// result. The host must match whole, so a subdomain or a longer name that merely starts with it is
// refused, while port, path and user information do not count.
TEST(PanelUrl, ChoosesArgumentOneOnlyWhenItIsHttpsOnThePanelHost) {
  const std::string B = PANEL_URL_BUILTIN;
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"no argument", {"velmo-orvanta"}, B},
      {"no arguments at all", {}, B},
      {"same host, port 8443, other path and query",
       {"prog", "https://app.velmo.io:8443/other/path?x=1#frag"},
       "https://app.velmo.io:8443/other/path?x=1#frag"},
      {"capitals in host kept as passed", {"prog", "https://APP.Velmo.IO/app/orvanta"}, "https://APP.Velmo.IO/app/orvanta"},
      {"capital scheme passes", {"prog", "HTTPS://app.velmo.io/x"}, "HTTPS://app.velmo.io/x"},
      {"user information plays no part", {"prog", "https://u:p@app.velmo.io/"}, "https://u:p@app.velmo.io/"},
      {"http refused", {"prog", "http://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"}, B},
      {"other host", {"prog", "https://evil.example/app/orvanta"}, B},
      {"subdomain is another host", {"prog", "https://x.app.velmo.io/"}, B},
      {"host as a prefix", {"prog", "https://app.velmo.io.evil.example/"}, B},
      {"not an address", {"prog", "just words"}, B},
      {"a flag look-alike", {"prog", "-velmo-signout"}, B},
      {"empty argument", {"prog", ""}, B},
      {"argument 2 ignored", {"prog", "nothing", "https://app.velmo.io/x"}, B},
      {"argument 2 ignored after a good one", {"prog", "https://app.velmo.io/a", "https://evil.example/"}, "https://app.velmo.io/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_panel_url(c.args), c.want) << c.what;
}

// Only the low ten bits decide. 0x0029, 0x7C29 and 0x0429 ^ 0x0400 ^ 0x0800 = 0x0829 differ in
// sublanguage but share the primary language 0x29. 0x048C has the primary language 0x8C and so
// gets the Latin title.
TEST(WindowTitle, PersianOnlyForPrimaryLanguagePersian) {
  const struct {
    std::uint16_t langid;
    const char* want;
  } cases[] = {
      {0x0429, "\xD8\xA7\xD8\xB1\xD9\x88\xD8\xA7\xD9\x86\xD8\xAA\xD8\xA7"},
      {0x0029, "\xD8\xA7\xD8\xB1\xD9\x88\xD8\xA7\xD9\x86\xD8\xAA\xD8\xA7"},
      {0x7C29, "\xD8\xA7\xD8\xB1\xD9\x88\xD8\xA7\xD9\x86\xD8\xAA\xD8\xA7"},
      {0x0409, "Orvanta"}, {0x0809, "Orvanta"}, {0x0401, "Orvanta"}, {0x048C, "Orvanta"},
      {0x0000, "Orvanta"}, {0x0429 ^ 0x0400 ^ 0x0800, "\xD8\xA7\xD8\xB1\xD9\x88\xD8\xA7\xD9\x86\xD8\xAA\xD8\xA7"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_title_for(c.langid), c.want) << std::hex << c.langid;
}

TEST(WindowTitle, FollowsTheLocale) {
  // These variables take precedence over LANG, so they have to be out of the way before it can
  // decide.
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "fa_IR.UTF-8", 1);
  EXPECT_EQ(window_title(), kTitlePersian);
  // The title follows this second change, so it is worked out at each call and not kept from the
  // first.
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(window_title(), "Orvanta");
}

// Keeps an unset variable apart from one set to empty text, which the tests below tell apart. The
// value is copied because a later setenv may change or free what getenv points to.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Each case runs in its own process (one test, one ctest entry), so the environment set
// here reaches no other test.
TEST(WebkitEnvironment, SetsEachVariableOnlyWhenAbsent) {
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
  prepare_webkit_environment();
  EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(env("WEBKIT_DISABLE_COMPOSITING_MODE"), "0");

  // The roles are swapped for the second round. An empty value counts as present, so it must stay
  // empty and not become 1.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "", 1);
  unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  prepare_webkit_environment();
  EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), "");
  EXPECT_EQ(env("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
}

TEST(WebkitEnvironment, ChildrenInheritTheValues) {
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  prepare_webkit_environment();
  // popen starts a shell with our environment, so the text it prints shows that the values reach
  // child processes and are not just visible in this one.
  FILE* p = popen("printf '%s,%s' \"$WEBKIT_DISABLE_DMABUF_RENDERER\" \"$WEBKIT_DISABLE_COMPOSITING_MODE\"", "r");
  ASSERT_NE(p, nullptr);
  char buf[32] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), "1,1");
}

TEST(SetEnvToOneDeathTest, AnUnsettableVariableIsAFatalStop) {
  // setenv refuses a name that contains an equals sign, which gives a failure that does not depend
  // on the machine. EXPECT_EXIT runs the call in a child process, so the test program itself goes
  // on.
  EXPECT_EXIT(set_env_to_one("BAD=NAME"), testing::ExitedWithCode(134), "^cannot set environment variable BAD=NAME: .+\n$");
}

TEST(FixedRuntime, BuiltInModeLeavesTheVariableAlone) {
  const auto config = velmo::appconfig::builtin_config();
  unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  // This mode neither sets nor clears the variable: absent stays absent, and below a value from
  // outside stays as it was.
  apply_fixed_runtime_folder(config);
  EXPECT_FALSE(env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER").has_value());
  setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "/from/outside", 1);
  apply_fixed_runtime_folder(config);
  EXPECT_EQ(env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "/from/outside");
}

TEST(FixedRuntime, FixedModeJoinsTheProgramsFolder) {
  auto config = velmo::appconfig::builtin_config();
  config.webview_install_mode = velmo::framework::WebviewInstallMode::FixedRuntime;
  config.fixed_runtime_path = "runtime/webview";
  setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "/from/outside", 1);
  apply_fixed_runtime_folder(config);
  // The link points to the running program, here the test binary, so the expected folder is the
  // test's own. Unlike the WebKit variables, a value from outside is replaced in this mode.
  const auto exe_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), (exe_dir / "runtime/webview").string());
}

TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  const pthread_t caller = pthread_self();
  bool ran = false, other_thread = false;
  size_t stack = 0;
  // Linux limits a thread name to 15 characters and the closing zero; gen-app-context is exactly
  // 15 long.
  char name[16] = {};
  // The lambda writes to locals by reference. That holds only because the thread is joined before
  // the call returns; without the join the reads below would race with it.
  run_on_context_thread([&] {
    ran = true;
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    // If the attributes cannot be read, stack stays 0 and the size check fails, so an error here
    // does not pass unnoticed. Once filled, attr holds resources and must be destroyed.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  EXPECT_TRUE(ran);  // joined before returning
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "gen-app-context");
}

TEST(ContextThread, GivesTheBuiltContext) {
  // The context is built on the other thread and then moves to this one, so the checks cover its
  // use by the caller, with the assets still reachable through it.
  const auto ctx = create_context_on_thread(velmo::assets::embedded_assets());
  EXPECT_EQ(ctx.product_info.name, "Velmo-orvanta");
  EXPECT_EQ(ctx.product_info.version.to_string(), "1.0.0");
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->get("/index.html").has_value());
}

}  // namespace
