// The framework's engine behind the public handles. Private to the library.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>

#include "json_text.h"
#include "main_thread.h"
#include "velmo/framework/app.h"
#include "velmo/framework/call.h"
#include "velmo/glib/owned.h"
#include "velmo/url/url.h"

namespace velmo::framework::detail {

// The user script world that carries calls: invisible to the page's world and, with its
// script top-frame only, to sub-frames.
inline constexpr const char* kIpcWorld = "velmo-ipc";
inline constexpr const char* kIpcHandler = "velmoIpc";
// The bridge's function in that world that dispatches one event to the page.
inline constexpr const char* kIpcEventFunction = "velmoIpcEvent";

const std::string& bridge_script();

// Window labels and event names: ASCII letters, digits, '-', '/', ':' and '_'.
bool valid_name(std::string_view name);

struct WindowEntry {
  class Core* core = nullptr;
  std::uint64_t id = 0;
  std::string label;
  GtkWidget* window = nullptr;     // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;   // child of window
  glib::Object<WebKitUserContentManager> ucm;
  std::vector<std::function<void(const WindowEvent&)>> handlers;
  std::vector<std::function<void(WebView, const NavigationResult&)>> nav_hooks;
  bool builtin_error_page = true;
  bool drag_drop = true;
  bool nav_failed = false;   // the current navigation already reported a failure
  unsigned tls_flags = 0;    // certificate flags of the current navigation's failure
  int clearing = 0;          // website-data clears still running
  std::optional<std::string> deferred_load;  // a navigation waiting for them
  int last_width = 0, last_height = 0;
  int min_width = 0, min_height = 0;  // the minimum inner size given at build
  // An inner size asked for that the window manager has not confirmed yet. Until it does,
  // GTK still reports the old size, and that is what the window is about to leave.
  std::optional<std::pair<int, int>> asked_size;
  std::map<std::uint64_t, std::string> listeners;  // page handler id -> event name
  // The last caller address parsed for this view: a page calls from one address many times.
  std::string caller_href;  // as the bridge sent it
  std::optional<url::Url> caller_url;
};

class Core : public std::enable_shared_from_this<Core> {
 public:
  Core(AppContext context, AppOptions options);

  bool on_main() const { return main_thread_.current(); }
  // The one door into the loop: queues fn and wakes the loop. Thread: any.
  Result<void> post(std::function<void()> fn);
  // Runs fn on the main thread with the live entry of window id and waits; kWindowNotFound
  // when it is gone.
  template <class R>
  Result<R> with_entry(std::uint64_t id, std::function<Result<R>(WindowEntry&)> fn);

  static std::uint64_t id_of(const Window& w) { return w.id_; }
  static std::uint64_t id_of(const WebView& v) { return v.id_; }
  static std::shared_ptr<Core> core_of(const App& a) { return a.core_; }
  static std::shared_ptr<Core> core_of(const WebView& v) { return v.core_; }

  void stop_accepting() {
    std::lock_guard lk(queue_mu_);
    accepting_ = false;
  }
  Result<void> init();  // GTK, web context, scheme; main thread
  int run();

  // Main thread only.
  WindowEntry* find(std::uint64_t id);
  WindowEntry* find_label(std::string_view label);
  std::vector<Window> list_windows();
  // The page of view id listens (handler) or stops listening to event.
  void add_listener(std::uint64_t view_id, std::uint64_t handler, std::string event);
  bool remove_listener(std::uint64_t view_id, std::uint64_t handler);
  Result<Window> build_window(WindowBuilder::Settings s);
  // payload: JSON text.
  void emit_main(const std::string* target, const std::string& event, const std::string& payload);
  void request_exit(int code);
  void clear_data(WindowEntry& e);
  void load(WindowEntry& e, const std::string& address);

  AppContext context;
  AppOptions options;

  // Managed state.
  std::mutex state_mu;
  std::map<std::type_index, std::shared_ptr<void>> states;

  // Command groups; called on the main thread.
  std::mutex groups_mu;
  std::map<std::string, std::shared_ptr<CommandGroup>, std::less<>> groups;

 private:
  static gboolean drain(gpointer self);
  void shutdown();
  void on_message(WindowEntry& e, JSCValue* msg, WebKitScriptMessageReply* reply);
  void dispatch(Call call, std::string_view key);
  void install_asset_scheme();  // on web_context_
  static void on_asset_request(WebKitURISchemeRequest* req, gpointer self);
  void window_gone(WindowEntry* e);
  static void install_signals(WindowEntry* e);

  // Signal trampolines.
  static gboolean sig_delete(GtkWidget*, GdkEvent*, gpointer);
  static void sig_destroy(GtkWidget*, gpointer);
  static gboolean sig_focus_in(GtkWidget*, GdkEvent*, gpointer);
  static gboolean sig_focus_out(GtkWidget*, GdkEvent*, gpointer);
  static gboolean sig_configure(GtkWidget*, GdkEvent*, gpointer);
  static void sig_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean sig_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static gboolean sig_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer);
  static gboolean sig_decide(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean sig_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);

  void emit_window_event(WindowEntry& e, const WindowEvent& ev);
  void navigation_done(WindowEntry& e, bool success, int status, std::string uri);

  // The thread that made the engine, the loop's. Every main-thread-only member checks it first.
  MainThreadChecker main_thread_;
  std::mutex queue_mu_;
  std::deque<std::function<void()>> queue_;
  bool accepting_ = true;
  bool wake_pending_ = false;

  // A loop is thread-safe to release, so this holds wherever the last handle drops.
  glib::Owned<GMainLoop, g_main_loop_unref> loop_;
  WebKitWebContext* web_context_ = nullptr;  // our ref
  int exit_code_ = 0;
  bool exiting_ = false;
  bool had_window_ = false;
  bool ran_ = false;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<WindowEntry>> windows_;
};

template <class R>
Result<R> Core::with_entry(std::uint64_t id, std::function<Result<R>(WindowEntry&)> fn) {
  auto self = shared_from_this();
  auto work = [self, id, fn = std::move(fn)]() -> Result<R> {
    WindowEntry* e = self->find(id);
    if (!e) return make_error(kWindowNotFound);
    return fn(*e);
  };
  App app(self);
  auto r = app.run_on_main_wait(std::move(work));
  if (!r) return r.error();
  return std::move(*r);
}

}  // namespace velmo::framework::detail
