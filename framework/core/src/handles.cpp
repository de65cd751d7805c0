// The public handles: each operation forwards to the main thread and waits for its answer.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "core.h"
#include "velmo/framework/assets.h"
#include "velmo/framework/native.h"

namespace velmo::framework {

using detail::Core;
using detail::WindowEntry;

namespace {
// The answer of every App operation that returns a Result when the handle holds no core;
// WindowBuilder::build gives the same text.
Error no_app() { return make_error(kLoopGone); }

// A title reaches the window system in one request of bounded size, and GDK ends the process
// over a request the X server refuses (about 16 MiB). No title bar shows more than this.
constexpr std::size_t kMaxTitleBytes = 4096;

// Cuts at the last character boundary at or before the limit. With a three-byte character starting
// at byte 4095, text[4096] is a continuation byte, so end steps back to 4095, finds the lead byte
// there and stops: 4095 bytes stay and the whole character goes. Text of exactly 4096 bytes is
// returned as it came, so text[end] below is always a real byte.
std::string bounded_title(std::string text) {
  if (text.size() <= kMaxTitleBytes) return text;
  std::size_t end = kMaxTitleBytes;
  // Never inside a character: back over the continuation bytes of the one cut through.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}
}  // namespace

// ---- App ----

Result<App> App::build(AppContext context, AppOptions options) {
  auto core = std::make_shared<Core>(std::move(context), std::move(options));
  if (auto r = core->init(); !r) return r.error();
  // Command groups, the event group included, are the caller's to register, in its order.
  return App(core);
}

// An App whose core never goes through init: it stops accepting before a handle to it exists. The
// event group is registered here, whereas build() leaves that to the caller.
App App::without_loop(AppContext context, AppOptions options) {
  auto core = std::make_shared<Core>(std::move(context), std::move(options));
  core->stop_accepting();
  App app(core);
  app.register_group(make_event_group());
  return app;
}

int App::run() {
  if (!core_) return 1;
  return core_->run();
}

// Needs a handle that holds a core, as core_ is not tested here. The reference points into the
// core and lasts only as long as the core does.
const AppContext& App::context() const { return core_->context; }

bool App::on_main_thread() const { return core_ && core_->on_main(); }

// On the main thread fn has finished by the time this returns, and an exception from it reaches
// the caller. On any other thread success means only that fn was queued.
Result<void> App::run_on_main_fn(std::function<void()> fn) const {
  if (!core_) return no_app();
  if (core_->on_main()) {
    fn();
    return {};
  }
  return core_->post(std::move(fn));
}

// Posted even from the main thread, so the exit is requested from the loop and not from inside the
// caller. The closure's own pointer keeps the core alive until then.
Result<void> App::exit(int code) const {
  if (!core_) return no_app();
  auto core = core_;
  return core_->post([core, code] { core->request_exit(code); });
}

// One value per type: emplace leaves an earlier value in place and the answer is then false, as it
// is for an empty handle.
bool App::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  if (!core_) return false;
  std::lock_guard lk(core_->state_mu);
  return core_->states.emplace(type, std::move(value)).second;
}

// Hands out a shared pointer taken under the lock, so the value stays valid for the caller after
// the lock is released.
std::shared_ptr<void> App::state_any(std::type_index type) const {
  if (!core_) return nullptr;
  std::lock_guard lk(core_->state_mu);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

// The first group under a name stays; a later one with that name is refused and destroyed. The
// name is the key that Core::dispatch looks up: for "plugin:a|b" it finds the group "a" and passes
// it "b".
bool App::register_group(std::unique_ptr<CommandGroup> group) const {
  if (!core_ || !group) return false;
  // Copied out before the group is moved into the map below.
  std::string name(group->name());
  std::lock_guard lk(core_->groups_mu);
  return core_->groups.emplace(std::move(name), std::shared_ptr<CommandGroup>(std::move(group))).second;
}

std::optional<Window> App::window(std::string_view label) const {
  if (!core_) return std::nullopt;
  auto core = core_;
  auto r = run_on_main_wait([core, l = std::string(label)]() -> std::optional<Window> {
    WindowEntry* e = core->find_label(l);
    if (!e) return std::nullopt;
    // The handle carries the label and id, not the entry's address, so no pointer to main-thread
    // state leaves this closure.
    return Window(core, e->label, e->id);
  });
  if (!r) return std::nullopt;
  return *r;
}

std::vector<Window> App::windows() const {
  if (!core_) return {};
  auto core = core_;
  auto r = run_on_main_wait([core]() { return core->list_windows(); });
  // A failed trip to the main thread looks the same to the caller as having no windows.
  if (!r) return {};
  return std::move(*r);
}

Result<void> App::emit(std::string event, const nlohmann::ordered_json& payload) const {
  if (!core_) return no_app();
  auto core = core_;
  // The payload is only borrowed, so it is turned into text here on the calling thread; the
  // closure then owns all it needs.
  return run_on_main([core, event = std::move(event), text = detail::json_text(payload)] {
    core->emit_main(nullptr, event, text);
  });
}

Result<void> App::emit_to(std::string target, std::string event, const nlohmann::ordered_json& payload) const {
  if (!core_) return no_app();
  auto core = core_;
  return run_on_main([core, target = std::move(target), event = std::move(event), text = detail::json_text(payload)] {
    // The target is passed by address and belongs to the closure, so emit_main can rely on it only
    // for the length of this call. emit() passes null there, for no single target.
    core->emit_main(&target, event, text);
  });
}

// ---- Window ----

namespace {

// Wraps an action that has no error of its own, so a failure comes from reaching the entry. The
// entry is looked up by id on each call, which lets a handle outlive its window. The closure is
// not mutable, so fn must be callable as const.
template <class Fn>
Result<void> window_op(const std::shared_ptr<Core>& core, std::uint64_t id, Fn fn) {
  if (!core) return make_error(kWindowNotFound);
  return core->with_entry<void>(id, [fn](WindowEntry& e) -> Result<void> {
    fn(e);
    return {};
  });
}

}  // namespace

Result<void> Window::show() const {
  return window_op(core_, id_, [](WindowEntry& e) { gtk_widget_show(e.window); });
}
Result<void> Window::hide() const {
  return window_op(core_, id_, [](WindowEntry& e) { gtk_widget_hide(e.window); });
}
Result<void> Window::set_focus() const {
  return window_op(core_, id_, [](WindowEntry& e) {
    gtk_window_present(GTK_WINDOW(e.window));
    // Presenting the window does not choose a widget inside it; this puts the keyboard in the
    // page.
    gtk_widget_grab_focus(GTK_WIDGET(e.view));
  });
}
Result<void> Window::maximize() const {
  return window_op(core_, id_, [](WindowEntry& e) { gtk_window_maximize(GTK_WINDOW(e.window)); });
}
Result<void> Window::unmaximize() const {
  return window_op(core_, id_, [](WindowEntry& e) { gtk_window_unmaximize(GTK_WINDOW(e.window)); });
}
Result<void> Window::set_fullscreen(bool on) const {
  return window_op(core_, id_, [on](WindowEntry& e) {
    if (on) gtk_window_fullscreen(GTK_WINDOW(e.window));
    else gtk_window_unfullscreen(GTK_WINDOW(e.window));
  });
}
Result<void> Window::set_decorations(bool on) const {
  return window_op(core_, id_, [on](WindowEntry& e) { gtk_window_set_decorated(GTK_WINDOW(e.window), on); });
}
Result<void> Window::set_inner_size(double width, double height) const {
  // Written as a negated test so that NaN, which fails every comparison, is refused too.
  if (!(width >= 1 && height >= 1)) return make_error("the inner size must be at least 1 by 1");
  return window_op(core_, id_, [width, height](WindowEntry& e) {
    // GTK keeps the window at least at its minimum size; so will the window manager.
    const std::pair asked(std::max(static_cast<int>(width), e.min_width),
                          std::max(static_cast<int>(height), e.min_height));
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(e.window), &w, &h);
    // The record is for center(), which prefers it to the current size. Asking for 800.9 by 600
    // with a minimum width of 900 gives 900 by 600; if the window already has that size, any
    // earlier record is dropped.
    if (asked == std::pair(w, h)) e.asked_size.reset();
    else e.asked_size = asked;
    gtk_window_resize(GTK_WINDOW(e.window), asked.first, asked.second);
  });
}
Result<void> Window::center() const {
  if (!core_) return make_error(kWindowNotFound);
  return core_->with_entry<void>(id_, [](WindowEntry& e) -> Result<void> {
    GdkDisplay* display = gtk_widget_get_display(e.window);
    GdkWindow* gw = gtk_widget_get_window(e.window);
    // A window not yet realized has no GdkWindow, so the primary monitor stands in. A display may
    // have no primary one, hence the fall back to the first.
    GdkMonitor* mon = gw ? gdk_display_get_monitor_at_window(display, gw) : gdk_display_get_primary_monitor(display);
    if (!mon) mon = gdk_display_get_monitor(display, 0);
    if (!mon) return make_error("no monitor to centre the window on");
    GdkRectangle area;
    gdk_monitor_get_workarea(mon, &area);
    // For the size it is about to have: the move reaches the window manager at once, the
    // resize only with GTK's next layout, and both keep the top left corner.
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(e.window), &w, &h);
    if (e.asked_size) std::tie(w, h) = *e.asked_size;
    // The work area need not start at zero, so its origin is added. For an area of 1920 by 1050 at
    // (0, 30) and a window of 800 by 600, the corner is (560, 255).
    gtk_window_move(GTK_WINDOW(e.window), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    return {};
  });
}
// Asks for a close as the title bar's button does, so success does not mean that the window is
// gone.
Result<void> Window::close() const {
  return window_op(core_, id_, [](WindowEntry& e) { gtk_window_close(GTK_WINDOW(e.window)); });
}
Result<bool> Window::is_visible() const {
  if (!core_) return make_error(kWindowNotFound);
  return core_->with_entry<bool>(id_, [](WindowEntry& e) -> Result<bool> {
    // This is the widget's own flag: a minimized or covered window still counts as visible.
    return static_cast<bool>(gtk_widget_get_visible(e.window));
  });
}
Result<void> Window::on_event(std::function<void(const WindowEvent&)> handler) const {
  if (!core_) return make_error(kWindowNotFound);
  auto core = core_;
  auto id = id_;
  // Queued even on the main thread: the registration takes effect when the loop gets to it.
  return core_->post([core, id, handler = std::move(handler)]() mutable {
    // The window is looked up again when the closure runs; if it has closed by then, the handler
    // is dropped although the post succeeded.
    if (WindowEntry* e = core->find(id)) e->handlers.push_back(std::move(handler));
  });
}

// ---- WebView ----

Result<std::string> WebView::url() const {
  if (!core_) return make_error(kWindowNotFound);
  return core_->with_entry<std::string>(id_, [](WindowEntry& e) -> Result<std::string> {
    const char* u = webkit_web_view_get_uri(e.view);
    // The view has no address before its first load; that reads as an empty string.
    return std::string(u ? u : "");
  });
}
// Success means the load was handed on, not that it finished. While a data clear runs, Core::load
// only keeps the address, and a later one replaces it.
Result<void> WebView::navigate(std::string address) const {
  return window_op(core_, id_, [address = std::move(address)](WindowEntry& e) { e.core->load(e, address); });
}
// Returns once the clear has started. Loads through navigate() wait until the last running clear
// ends.
Result<void> WebView::clear_browsing_data() const {
  return window_op(core_, id_, [](WindowEntry& e) { e.core->clear_data(e); });
}
// Goes straight to the engine, so unlike navigate() it does not wait for a running data clear.
Result<void> WebView::load_html(std::string html, std::optional<std::string> base_uri) const {
  return window_op(core_, id_, [html = std::move(html), base = std::move(base_uri)](WindowEntry& e) {
    if (base) webkit_web_view_load_alternate_html(e.view, html.c_str(), base->c_str(), nullptr);
    else webkit_web_view_load_html(e.view, html.c_str(), nullptr);
  });
}
// Read by Core::sig_load_failed at each failed load, so a change counts from the next failure.
Result<void> WebView::set_builtin_error_page(bool enabled) const {
  return window_op(core_, id_, [enabled](WindowEntry& e) { e.builtin_error_page = enabled; });
}
Result<void> WebView::on_navigation_completed(std::function<void(WebView, const NavigationResult&)> hook) const {
  // navigation_done walks a copy of this list in order, so a hook added from within a hook first
  // runs for the next navigation.
  return window_op(core_, id_, [hook = std::move(hook)](WindowEntry& e) { e.nav_hooks.push_back(hook); });
}
// The view is lent to fn for the call; code that keeps it longer must take its own reference.
Result<void> with_platform(const WebView& view, std::function<void(WebKitWebView*)> fn) {
  return window_op(Core::core_of(view), Core::id_of(view), [fn = std::move(fn)](WindowEntry& e) { fn(e.view); });
}

// ---- WindowBuilder ----

WindowBuilder::WindowBuilder(App app, std::string label, std::string address) : core_(std::move(app.core_)) {
  s_.label = std::move(label);
  s_.address = std::move(address);
}
WindowBuilder& WindowBuilder::title(std::string text) { s_.title = bounded_title(std::move(text)); return *this; }
WindowBuilder& WindowBuilder::inner_size(double w, double h) { s_.width = w; s_.height = h; return *this; }
WindowBuilder& WindowBuilder::min_inner_size(double w, double h) { s_.min_size = {w, h}; return *this; }
WindowBuilder& WindowBuilder::maximized(bool on) { s_.maximized = on; return *this; }
WindowBuilder& WindowBuilder::visible(bool on) { s_.visible = on; return *this; }
WindowBuilder& WindowBuilder::focused(bool on) { s_.focused = on; return *this; }
WindowBuilder& WindowBuilder::icon(IconImage image) { s_.icon = image; return *this; }
// Adds to the list, in call order, where the other setters replace the earlier value.
WindowBuilder& WindowBuilder::initialization_script(std::string source) { s_.scripts.push_back(std::move(source)); return *this; }
WindowBuilder& WindowBuilder::native_drag_drop(bool on) { s_.drag_drop = on; return *this; }

Result<Window> WindowBuilder::build() {
  if (!core_) return make_error(kLoopGone);
  auto core = core_;
  App app(core);
  // The settings are copied, not moved out, so the builder can be changed and built again.
  auto r = app.run_on_main_wait([core, s = s_]() mutable { return core->build_window(std::move(s)); });
  if (!r) return r.error();
  return std::move(*r);
}

}  // namespace velmo::framework
