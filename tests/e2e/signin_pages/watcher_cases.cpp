// The watcher's check in the real web view, driven step by step from a thread of its own as
// the watcher thread would: which markers act, the focus trigger, an address that does not
// parse, and the end once window "main" is gone. Exit 0 when every step holds.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "signin/watcher.h"
#include "velmo/framework/framework.h"
#include "velmo/signin/signed_out_baseline.h"

using namespace velmo;
using namespace velmo::framework;
namespace fs = std::filesystem;

namespace {

class Pages final : public AssetSource {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    const std::string body = "<!doctype html><title>" + std::string(key) + "</title>";
    return std::vector<std::uint8_t>(body.begin(), body.end());
  }
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list() const override { return {}; }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

constexpr char kStart[] = "velmo-app://local/index.html";
constexpr char kTarget[] = "velmo-app://local/signed-out.html";

int failures = 0;
std::atomic<bool> finished{false};
void expect(bool ok, const char* what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAIL: %s\n", what);
  }
}

void write_marker(const fs::path& dir, const std::string& value) { std::ofstream(dir / "signed-out-at") << value << "\n"; }

std::string url_of(const Window& w) {
  auto u = w.webview().url();
  return u ? *u : std::string("<gone>");
}

// The address of the last load that finished. The view's own address names a load as soon as
// it is asked for, and while one is pending a later one can leave it empty for a moment.
std::mutex loaded_m;
std::string loaded;

std::string last_loaded() {
  std::lock_guard<std::mutex> lk(loaded_m);
  return loaded;
}

bool settles_at(const Window& w, const std::string& address) {
  for (int i = 0; i < 200; ++i) {
    if (last_loaded() == address && url_of(w) == address) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void steps(App app, Window main, fs::path dir) {
  using signin::SIGNED_OUT_BASELINE;
  expect(settles_at(main, kStart), "window main shows its first page");

  expect(signin_pages::check_signed_out_elsewhere(main, kTarget), "no marker: the view answers");
  write_marker(dir, "-5");
  expect(signin_pages::check_signed_out_elsewhere(main, kTarget), "negative marker: the view answers");
  expect(SIGNED_OUT_BASELINE.load() == 0, "a negative marker never acts against 0");

  // Acted on once even when the address cannot be used: the baseline moves, nothing loads.
  write_marker(dir, "100");
  expect(signin_pages::check_signed_out_elsewhere(main, "not an address"), "unparsable address: the view answers");
  expect(SIGNED_OUT_BASELINE.load() == 100, "the baseline takes the marker acted on");
  expect(url_of(main) == kStart, "no navigation without a usable address");

  // Only a gained focus checks.
  write_marker(dir, "200");
  const signin_pages::WatchEnv env{main, kTarget};
  auto on_main = [&](WindowEvent event) {
    (void)app.run_on_main_wait([&] { signin_pages::recheck_on_focus(env, event); });
  };
  on_main(WindowEvent{WindowEventKind::Focused, false});
  on_main(WindowEvent{WindowEventKind::Resized, false, 800, 600});
  expect(SIGNED_OUT_BASELINE.load() == 100, "focus lost and other events do nothing");
  on_main(WindowEvent{WindowEventKind::Focused, true});
  expect(SIGNED_OUT_BASELINE.load() == 200, "focus gained checks at once");
  expect(settles_at(main, kTarget), "the view loads the panel address after acting");

  // Equal marker: nothing more.
  (void)main.webview().navigate(kStart);
  expect(settles_at(main, kStart), "back on the first page");
  expect(signin_pages::check_signed_out_elsewhere(main, kTarget), "equal marker: the view answers");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  expect(url_of(main) == kStart, "an equal marker does not act again");

  // Window gone: the check says so, and the watcher's loop ends.
  (void)main.close();
  expect(!signin_pages::check_signed_out_elsewhere(main, kTarget), "closed window: the check gives false");
  write_marker(dir, "300");
  expect(!signin_pages::check_signed_out_elsewhere(main, kTarget), "closed window: a failed navigation gives false");
  signin_pages::signed_out_watcher(signin_pages::WatchEnv{main, kTarget});  // returns after one interval
  finished = true;
  (void)app.exit(0);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("watcher-cases-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::setenv("VELMO_SIGNIN_DIR", dir.c_str(), 1);
  AppContext ctx;
  ctx.assets = std::make_unique<Pages>();
  AppOptions opts;
  opts.admit = [](std::string_view, WindowLabel, WebviewLabel, const Caller&) -> Result<void> {
    return make_error("no commands here");
  };
  opts.setup = [dir](App app) -> Result<void> {
    auto main = WindowBuilder(app, "main", "index.html").inner_size(640, 480).build();
    if (!main) return main.error();
    (void)main->webview().on_navigation_completed([](WebView, const NavigationResult& r) {
      if (!r.success) return;
      std::lock_guard<std::mutex> lk(loaded_m);
      loaded = r.uri;
    });
    // Keeps the loop running once "main" is closed.
    auto other = WindowBuilder(app, "other", "index.html").inner_size(320, 240).build();
    if (!other) return other.error();
    std::thread(steps, app, *main, dir).detach();
    return {};
  };
  auto app = App::build(std::move(ctx), std::move(opts));
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", app.error().message.c_str());
    return 2;
  }
  std::thread([a = *app] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::fprintf(stderr, "FAIL: timed out\n");
    std::_Exit(3);
  }).detach();
  (void)app->run();
  fs::remove_all(dir);
  expect(finished, "every step ran while the loop was up");
  if (failures) return 1;
  std::fprintf(stderr, "PASS\n");
  return 0;
}
