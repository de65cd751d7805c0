#include "main/startup.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "panel/own_page.h"
#include "panel/panel_url.h"
#include "velmo/appconfig/appconfig.h"
#include "velmo/fatal.h"
#include "velmo/language/language.h"
#include "velmo/url/url.h"

namespace velmo::shell {
namespace {

constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;
constexpr char kContextThreadName[] = "gen-app-context";  // at most 15 characters

void set_env_or_stop(const char* name, const std::string& value) {
  if (setenv(name, value.c_str(), 1) != 0)
    fatal_stop(std::string("cannot set environment variable ") + name, std::strerror(errno));
}

struct ThreadBody {
  const std::function<void()>* body;
};

void* context_thread_entry(void* arg) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  (*static_cast<ThreadBody*>(arg)->body)();
  return nullptr;
}

}  // namespace

void set_env_to_one(const char* name) { set_env_or_stop(name, "1"); }

void prepare_webkit_environment() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    if (std::getenv(name) == nullptr) set_env_to_one(name);
  }
}

std::string choose_panel_url(const std::vector<std::string>& args) {
  if (args.size() < 2) return PANEL_URL_BUILTIN;
  const auto candidate = url::Url::parse(args[1]);
  const url::Url* panel = builtin_panel_url();
  if (!candidate || !panel || !same_panel_host(*panel, *candidate)) return PANEL_URL_BUILTIN;
  return args[1];
}

std::string window_title_for(std::uint16_t langid) {
  return (langid & language::kPrimaryMask) == 0x29 ? kTitlePersian : kTitleEnglish;
}

std::string window_title() { return window_title_for(language::user_ui_language()); }

void apply_fixed_runtime_folder(const framework::BuiltinConfig& config) {
  if (config.webview_install_mode != framework::WebviewInstallMode::FixedRuntime) return;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) fatal_stop("cannot find the program's folder", ec.message());
  set_env_or_stop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (exe.parent_path() / config.fixed_runtime_path).string());
}

void run_on_context_thread(const std::function<void()>& body) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0)
    fatal_stop("unable to create thread with 8MiB stack", std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
  ThreadBody arg{&body};
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_entry, &arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal_stop("unable to create thread with 8MiB stack", std::strerror(rc));
  pthread_join(thread, nullptr);
}

framework::AppContext create_context_on_thread(std::unique_ptr<framework::AssetSource> assets) {
  std::optional<framework::AppContext> context;
  run_on_context_thread([&] { context = appconfig::context_thread_main(std::move(assets)); });
  // The body either gives a context or ends the process itself.
  if (!context) fatal_stop("the generated context failed during creation");
  return std::move(*context);
}

}  // namespace velmo::shell
