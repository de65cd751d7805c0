// The desktop framework on GTK 3 and WebKitGTK: the application and its main loop,
// labelled windows with one web view each, managed state and events to pages.
//
// Threads: the GTK main loop runs on the thread that built the App and calls run().
// Every GTK and WebKit call happens there. The handles below (App, Window, WebView) are
// cheap copies that any thread may hold and use; their operations are forwarded to the main
// thread through run_on_main, the one door into the loop, and answered from there.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmo/framework/acl.h"
#include "velmo/framework/context.h"
#include "velmo/result.h"

namespace velmo::framework {

namespace detail {
class Core;
}

class App;
class Call;
class CommandGroup;
class Window;

// The text of the error when the main loop takes no more requests.
inline constexpr const char* kLoopGone = "the event loop is not running";
// The text of the error of a closure run on the main thread that threw.
inline constexpr const char* kTaskFailed = "a main-thread task failed";
// The display text of an operation on a window or web view that no longer exists.
inline constexpr const char* kWindowNotFound = "window not found";

// The program's command handler: called on the main thread for every admitted call whose
// key does not begin with "plugin:". It takes the call over (moves it out and owes it one
// reply) and returns true, or leaves it alone and returns false; the framework then refuses
// the call with its not-found error naming the command.
using CommandHandler = std::function<bool(Call& call)>;

// Called once on the main thread when the loop is ready, before any window exists. An
// error is a fatal stop: "Failed to setup app: error encountered during setup hook: <text>".
using SetupHook = std::function<Result<void>(App app)>;

// The command check. Called on the main thread before any handler runs; a refusal's text
// is the call's error.
using AdmitFunction = std::function<Result<void>(std::string_view command, WindowLabel window,
                                                 WebviewLabel webview, const Caller& caller)>;

struct AppOptions {
  CommandHandler command_handler;  // empty: every program command is not found
  SetupHook setup;                 // empty: nothing to set up
  // Empty: admit_command over the context's access_control.
  AdmitFunction admit;
};

enum class WindowEventKind { Focused, CloseRequested, Destroyed, Resized };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;  // Focused: gained (true) or lost (false)
  int width = 0;         // Resized: the new inner size, logical units
  int height = 0;
};

// Success flag and web error status of one finished top-level navigation.
struct NavigationResult {
  bool success = false;
  int web_error_status = 0;  // WebErrorStatus; 0 on success
  std::string uri;           // the address that finished or failed
};

class WebView {
 public:
  WebView() = default;
  const std::string& label() const { return label_; }

  // The current address of the top document. Waits for the main thread (answered at once on
  // it); an error when the view or the loop is gone.
  Result<std::string> url() const;
  Result<void> navigate(std::string url) const;
  // Removes all of the profile's website data, cookies included. The work is started on the
  // main thread; the result says whether it could be started.
  Result<void> clear_browsing_data() const;
  // Replaces the document with html; base_uri (often the failing address) becomes its address.
  // Counts as a successful navigation.
  Result<void> load_html(std::string html, std::optional<std::string> base_uri = std::nullopt) const;
  // Off: a failed load shows nothing of the engine's own; the navigation hook decides.
  Result<void> set_builtin_error_page(bool enabled) const;
  // Called on the main thread after every finished or failed top-level navigation.
  Result<void> on_navigation_completed(std::function<void(WebView, const NavigationResult&)> hook) const;

 private:
  friend class detail::Core;
  friend class Window;
  friend class App;
  WebView(std::shared_ptr<detail::Core> core, std::string label, std::uint64_t id)
      : core_(std::move(core)), label_(std::move(label)), id_(id) {}
  std::shared_ptr<detail::Core> core_;
  std::string label_;
  std::uint64_t id_ = 0;
};

// A handle of one window; it may outlive the window, whose operations then give
// kWindowNotFound. Each operation runs on the main thread and is waited for.
class Window {
 public:
  Window() = default;
  const std::string& label() const { return label_; }
  WebView webview() const { return WebView(core_, label_, id_); }

  Result<void> show() const;
  Result<void> hide() const;
  Result<void> set_focus() const;
  Result<void> maximize() const;
  Result<void> unmaximize() const;
  Result<void> set_fullscreen(bool on) const;
  Result<void> set_decorations(bool on) const;
  Result<void> set_inner_size(double width, double height) const;  // logical units
  Result<void> center() const;
  Result<void> close() const;
  Result<bool> is_visible() const;
  // The handler runs on the main thread for each event of this window. The registration is
  // queued to the loop and takes effect when the loop processes it.
  Result<void> on_event(std::function<void(const WindowEvent&)> handler) const;

  bool operator==(const Window& o) const { return id_ == o.id_ && core_ == o.core_; }

 private:
  friend class detail::Core;
  friend class WindowBuilder;
  friend class App;
  Window(std::shared_ptr<detail::Core> core, std::string label, std::uint64_t id)
      : core_(std::move(core)), label_(std::move(label)), id_(id) {}
  std::shared_ptr<detail::Core> core_;
  std::string label_;
  std::uint64_t id_ = 0;
};

// Settings of a new window and its web view. build() may be called from any thread.
class WindowBuilder {
 public:
  // address: an http(s) address opens as a remote page; anything else ("index.html") as a
  // path under the local asset scheme.
  WindowBuilder(App app, std::string label, std::string address);

  // Cut to its first 4096 bytes, never inside a character.
  WindowBuilder& title(std::string text);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& maximized(bool on);
  WindowBuilder& visible(bool on);
  WindowBuilder& focused(bool on);
  WindowBuilder& icon(IconImage image);  // default: the context's default_icon
  // A script for the top-level document only, run before the page's own scripts.
  WindowBuilder& initialization_script(std::string source);
  // Off: the web view opens no dropped file itself; drops are left to the page.
  WindowBuilder& native_drag_drop(bool on);

  Result<Window> build();

  struct Settings {
    std::string label;
    std::string address;
    std::string title;
    double width = 800, height = 600;
    std::optional<std::pair<double, double>> min_size;
    bool maximized = false, visible = true, focused = true, drag_drop = true;
    std::optional<IconImage> icon;
    std::vector<std::string> scripts;
  };

 private:
  std::shared_ptr<detail::Core> core_;
  Settings s_;
};

class App {
 public:
  App() = default;

  // Builds the framework: GTK, the web context and its profile, the asset scheme. Must be
  // called on the thread that will run the loop. The context is kept for the process's life.
  static Result<App> build(AppContext context, AppOptions options);

  // An application whose loop never runs: context, managed state and command groups work,
  // windows cannot be built and requests from other threads are refused. For tools and for
  // checking command groups without a display.
  static App without_loop(AppContext context, AppOptions options = {});

  // Runs the main loop on the calling (building) thread until an exit request or the last
  // window closes; gives the exit code. Runs the setup hook first, inside the loop.
  int run();

  const AppContext& context() const;

  // Asks the loop to close every window and end with code. Thread: any. Fails only when the
  // loop takes no more requests.
  Result<void> exit(int code) const;

  bool on_main_thread() const;
  // Runs fn on the main thread: at once when already there, else queued. Fails when the loop
  // takes no more requests (fn is then destroyed unrun).
  // Any callable, move-only ones too.
  template <class F>
  Result<void> run_on_main(F fn) const {
    if constexpr (std::is_copy_constructible_v<F>) {
      return run_on_main_fn(std::function<void()>(std::move(fn)));
    } else {
      auto held = std::make_shared<F>(std::move(fn));
      return run_on_main_fn([held] { (*held)(); });
    }
  }
  // As run_on_main, and waits for fn's answer. Always answers: kLoopGone when the loop is
  // gone before fn ran, a kTaskFailed error when fn throws.
  template <class F>
  auto run_on_main_wait(F fn) const -> Result<std::invoke_result_t<F&>>;

  // Registers the state of type T; a second registration of a type is refused (false) and the
  // first stays. Thread: any.
  template <class T>
  bool manage(T value) {
    return manage_any(typeid(T), std::make_shared<T>(std::move(value)));
  }
  // The registered state of type T, or null. Thread: any.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

  // Adds a command group for keys "plugin:<name>|<command>". False when the name is taken.
  bool register_group(std::unique_ptr<CommandGroup> group) const;

  // The open window with this label. Thread: any (waits for the main thread).
  std::optional<Window> window(std::string_view label) const;
  std::vector<Window> windows() const;

  // Delivers the event to every web view that listens for it (emit_to: to the one labelled
  // target). The payload's members reach the page in the order they have here. Thread: any.
  Result<void> emit(std::string event, const nlohmann::ordered_json& payload) const;
  Result<void> emit_to(std::string target, std::string event, const nlohmann::ordered_json& payload) const;

  bool operator==(const App& o) const { return core_ == o.core_; }

 private:
  friend class detail::Core;
  friend class WindowBuilder;
  friend class Window;
  friend class WebView;
  explicit App(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
  Result<void> run_on_main_fn(std::function<void()> fn) const;
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;

  std::shared_ptr<detail::Core> core_;
};

namespace detail {

// fn's answer, or the error of what it threw.
template <class F>
auto answer_of(F& fn) -> Result<std::invoke_result_t<F&>> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      fn();
      return Result<void>::success();
    } else {
      return fn();
    }
  } catch (const std::exception& e) {
    return make_error(std::string(kTaskFailed) + ": " + e.what());
  } catch (...) {
    return make_error(kTaskFailed);
  }
}

// Hands a closure that runs fn to post (which queues it for another thread or refuses it)
// and waits for fn's answer. The closure alone owns the promise: destroyed unrun, it breaks
// the promise, so the waiter is answered in every case.
template <class F, class Post>
auto post_and_wait(Post&& post, F fn) -> Result<std::invoke_result_t<F&>> {
  using Answer = Result<std::invoke_result_t<F&>>;
  std::promise<Answer> promise;
  auto future = promise.get_future();
  auto posted = post([promise = std::move(promise), fn = std::move(fn)]() mutable {
    promise.set_value(answer_of(fn));
  });
  if (!posted) return posted.error();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return make_error(kLoopGone);
  }
}

}  // namespace detail

template <class F>
auto App::run_on_main_wait(F fn) const -> Result<std::invoke_result_t<F&>> {
  if (on_main_thread()) return detail::answer_of(fn);
  return detail::post_and_wait([this](auto closure) { return this->run_on_main(std::move(closure)); }, std::move(fn));
}

}  // namespace velmo::framework
