// The standard command groups and the command check with the program's real access tables,
// in the real web view.
//   groups_e2e local                 a local page calls the groups; exit 0 when every call
//                                    answered as expected (it reports through the program
//                                    command velmo_app_ready {ok, detail}, which the tables admit)
//   groups_e2e remote LABEL=URL ...  opens each window on its address and runs until killed;
//                                    acl_remote_test.py reads what the pages saw
//                                    (velmo_app_ready answers "handled" there).
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "velmo/config/acl_tables.h"
#include "velmo/framework/framework.h"
#include "velmo/testing/memory_assets.h"
#include "velmo/framework/groups.h"

using namespace velmo;
using namespace velmo::framework;

namespace {

// Each check: a command, its arguments, and a test on the reply ("ok" value or "err" text).
const char* kPage = R"(<!doctype html><html><head><title>t</title></head><body><script>
const S = window.__SHELL__;
const call = (cmd, args) => S.core.invoke(cmd, args).then(v => ({ok: true, v}), e => ({ok: false, e: String(e)}));
// Objects compare whatever the order of their keys.
const norm = v => Array.isArray(v) ? v.map(norm)
  : v && typeof v === 'object' ? Object.fromEntries(Object.keys(v).sort().map(k => [k, norm(v[k])])) : v;
const same = (a, b) => JSON.stringify(norm(a)) === JSON.stringify(norm(b));
(async () => {
  const failures = [];
  const expect = async (cmd, args, test) => {
    const r = await call(cmd, args);
    let passed = false;
    try { passed = test(r); } catch (e) {}
    if (!passed) failures.push(cmd + ' -> ' + JSON.stringify(r));
    return r;
  };
  await expect('plugin:app|name', {}, r => r.ok && r.v === 'Velmo-orvanta');
  await expect('plugin:app|version', {}, r => r.ok && r.v === '1.0.0');
  await expect('plugin:app|identifier', {}, r => r.ok && r.v === 'io.velmo.desktop.orvanta');
  await expect('plugin:app|framework_version', {}, r => r.ok && typeof r.v === 'string');
  await expect('plugin:app|supports_multiple_windows', {}, r => r.ok && r.v === true);
  await expect('plugin:path|join', {paths: ['/a', 'b', '../c']}, r => r.ok && r.v === '/a/c');
  await expect('plugin:window|get_all_windows', {}, r => r.ok && same(r.v, ['main']));
  await expect('plugin:window|title', {}, r => r.ok && r.v === 'groups-e2e');
  await expect('plugin:window|inner_size', {}, r => r.ok && same(r.v, {width: 640, height: 480}));
  await expect('plugin:window|scale_factor', {}, r => r.ok && r.v === 1);
  await expect('plugin:window|is_visible', {}, r => r.ok && r.v === true);
  await expect('plugin:window|is_maximized', {}, r => r.ok && r.v === false);
  await expect('plugin:window|is_resizable', {}, r => r.ok && r.v === true);
  await expect('plugin:window|available_monitors', {}, r => r.ok && r.v.length >= 1 && r.v[0].size.width === 1280);
  await expect('plugin:window|primary_monitor', {}, r => r.ok);
  await expect('plugin:window|theme', {}, r => r.ok && (r.v === 'light' || r.v === 'dark'));
  await expect('plugin:window|activity_name', {}, r => !r.ok && r.e.includes('not supported on this platform'));
  await expect('plugin:webview|get_all_webviews', {}, r => r.ok && same(r.v, [{label: 'main', windowLabel: 'main'}]));
  await expect('plugin:webview|webview_size', {}, r => r.ok && same(r.v, {width: 640, height: 480}));
  const made = await expect('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1}, r => r.ok && Number.isInteger(r.v));
  await expect('plugin:image|size', {rid: made.v}, r => r.ok && same(r.v, {width: 1, height: 1}));
  await expect('plugin:image|rgba', {rid: made.v}, r => r.ok && same(r.v, [1, 2, 3, 4]));
  await expect('plugin:resources|close', {rid: made.v}, r => r.ok && r.v === null);
  await expect('plugin:image|size', {rid: made.v}, r => !r.ok);
  await expect('plugin:menu|new', {}, r => !r.ok && r.e === 'plugin:menu|new: not supported on this platform');
  // Admitted, but no tray group is registered.
  await expect('plugin:tray|new', {}, r => !r.ok && r.e.includes('plugin:tray|new') && r.e.includes('not found'));
  // Refused by the check before any group runs.
  await expect('plugin:window|set_size', {width: 10, height: 10}, r => !r.ok && r.e.includes('plugin:window|set_size'));
  await expect('plugin:app|app_hide', {}, r => !r.ok && r.e.includes('not allowed'));
  S.core.invoke('velmo_app_ready', {ok: failures.length === 0, detail: failures.join('\n')});
})();
</script></body></html>)";

// Every window asked for on the command line, until the process is ended from outside.
int run_remote(AppContext ctx, int argc, char** argv) {
  // Labels and addresses in command-line order. With no pairs given it stays empty, and setup then
  // opens no window.
  std::vector<std::pair<std::string, std::string>> windows;
  // Starts at 2 because argv[0] is the program and argv[1] the mode word that main has already
  // checked.
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // Splits at the first '=' only, so an address may hold more of them: "w1=page?x=1" gives label
    // "w1" and address "page?x=1".
    const auto eq = arg.find('=');
    // One malformed argument refuses the whole run with 2, before an App or window exists.
    if (eq == std::string::npos) return 2;
    windows.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
  }
  AppOptions opts;
  // False hands back a call that was left unanswered; true says the reply has been given. Here a
  // report changes nothing in the program, which goes on running whatever the page says.
  opts.command_handler = [](Call& call) {
    if (call.command() != "velmo_app_ready") return false;
    call.resolve("handled");
    return true;
  };
  // The list is captured by value, so the callback owns its copy and doesn't lean on this
  // function's locals.
  opts.setup = [windows](App app) -> Result<void> {
    register_standard_groups(app);
    for (const auto& [label, address] : windows) {
      // The label doubles as the window title. The first window that can't be built ends setup
      // with its error, and the pairs after it are not tried.
      auto w = WindowBuilder(app, label, address).title(label).inner_size(400, 300).build();
      if (!w) return w.error();
    }
    return {};
  };
  // Both the context and the options are moved from here, so anything they need has to be set
  // above this point.
  auto built = App::build(std::move(ctx), std::move(opts));
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().message.c_str());
    return 2;
  }
  App app = *built;
  return app.run();
}

}  // namespace

// Gives 0 only when the page reported success and the loop ended with 0, 1 when a local run
// failed, and 2 for bad usage or a failed build. In remote mode the result is whatever run_remote
// returns.
int main(int argc, char** argv) {
  // Without an argument the mode is empty, which matches neither word and falls into the usage
  // message.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "local" && mode != "remote") {
    std::fprintf(stderr, "usage: groups_e2e local | remote LABEL=URL...\n");
    return 2;
  }
  AppContext ctx;
  // The page compares identifier, name and version letter by letter with what the app group
  // answers, so a change here needs the same change in kPage. SemVer{1, 0, 0} with its two empty
  // strings has to read back as "1.0.0".
  ctx.config.identifier = "io.velmo.desktop.orvanta";
  ctx.config.product_name = "Velmo-orvanta";
  ctx.product_info.name = "Velmo-orvanta";
  ctx.product_info.version = SemVer{1, 0, 0, "", ""};
  // No admit callback is set in either mode. The page's last two checks, set_size and app_hide,
  // count on these tables refusing them.
  ctx.access_control = config::build_access_control();
  ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  auto assets = std::make_unique<velmo::testing::MemoryAssets>();
  // The key carries a leading slash, while the window below asks for "index.html".
  assets->files["/index.html"] = kPage;
  ctx.assets = std::move(assets);
  if (mode == "remote") return run_remote(std::move(ctx), argc, argv);

  // Both are captured by reference in the handler and read after run() returns. The starting
  // values stand for a page that never reports, so silence counts as failure.
  bool passed = false;
  std::string detail = "no report";
  AppOptions opts;
  opts.command_handler = [&](Call& call) {
    if (call.command() != "velmo_app_ready") return false;
    const auto& a = *call.json();
    // A missing "ok" reads as false, so an incomplete report can't pass. The detail holds one line
    // for each failed check.
    passed = a.value("ok", false);
    detail = a.value("detail", std::string());
    // The reply is given before exit is asked for, while the call can still be answered.
    call.resolve(nullptr);
    (void)call.app().exit(0);
    return true;
  };
  opts.setup = [](App app) -> Result<void> {
    register_standard_groups(app);
    // The label, title and size are all checked by the page: "main", "groups-e2e" and 640 by 480.
    auto w = WindowBuilder(app, "main", "index.html").title("groups-e2e").inner_size(640, 480).build();
    if (!w) return w.error();
    return {};
  };
  auto built = App::build(std::move(ctx), std::move(opts));
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().message.c_str());
    return 2;
  }
  App app = *built;
  // Ends a run whose page hangs. The thread holds its own copy of app and is detached, so a quick
  // run needn't wait out the 60 seconds. The 3 shows up only in the FAIL line, since main turns
  // any nonzero code into 1.
  std::thread([app] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    (void)app.exit(3);
  }).detach();
  const int code = app.run();
  // Both parts are needed: the loop can end with 0 after a report that lists failures, and a
  // timeout ends it with 3 and no report.
  if (code != 0 || !passed) {
    std::fprintf(stderr, "FAIL (exit %d): %s\n", code, detail.c_str());
    return 1;
  }
  std::fprintf(stderr, "PASS\n");
  return 0;
}
