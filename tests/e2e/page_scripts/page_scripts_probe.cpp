// The program's page scripts and access tables with speech commands of the test's own:
//   page_scripts_probe LABEL=ADDRESS...
// opens one window a pair, each with the main window's script for the built-in panel
// address. tts_available answers by window label: "-no" false, "-slow" true after 1.5 s,
// anything else true. Every speech call is one line "CALL <label> <command> <json>" on
// standard output. A label holding "nostore" gets a first script that makes sessionStorage
// throw, as a page with storage refused sees it.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "main/page_scripts.h"
#include "main/startup.h"
#include "panel/panel_url.h"
#include "velmo/assets/asset_table.h"
#include "velmo/framework/framework.h"
#include "velmo/framework/groups.h"

using namespace velmo;

namespace {

std::mutex out_mu;

void log_call(const framework::Call& call) {
  std::lock_guard lk(out_mu);
  const auto* args = call.json();
  std::printf("CALL %s %s %s\n", call.window().label().c_str(), call.command().c_str(),
              args ? args->dump().c_str() : "raw");
  std::fflush(stdout);
}

bool handle(framework::Call& call) {
  const std::string& cmd = call.command();
  if (cmd != "tts_available" && cmd != "tts_speak" && cmd != "tts_stop") return false;
  log_call(call);
  const std::string label = call.window().label();
  if (cmd != "tts_available") {
    call.resolve(nullptr);
  } else if (label.ends_with("-no")) {
    call.resolve(false);
  } else if (label.ends_with("-slow")) {
    framework::spawn([c = std::move(call)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      c.resolve(true);
    });
  } else {
    call.resolve(true);
  }
  return true;
}

constexpr const char* kNoStorage = R"(Object.defineProperty(window, "sessionStorage", {
  configurable: true, get() { throw new DOMException("storage refused", "SecurityError"); }});)";

}  // namespace

int main(int argc, char** argv) {
  framework::AppContext context = shell::create_context_on_thread(assets::embedded_assets());
  framework::AppOptions options;
  options.command_handler = handle;
  std::vector<std::pair<std::string, std::string>> windows;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto eq = a.find('=');
    if (eq == std::string::npos) return 2;
    windows.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  options.setup = [windows](framework::App app) -> Result<void> {
    for (const auto& [label, address] : windows) {
      framework::WindowBuilder b(app, label, address);
      b.title(label).inner_size(400, 300);
      if (label.find("nostore") != std::string::npos) b.initialization_script(kNoStorage);
      b.initialization_script(shell::main_init_script(shell::PANEL_URL_BUILTIN, ""));
      auto w = b.build();
      if (!w) return w.error();
    }
    return Result<void>::success();
  };
  auto app = framework::App::build(std::move(context), std::move(options));
  if (!app) return 3;
  framework::register_standard_groups(*app);
  return app->run();
}
