#include "core.h"

#include <glib/gstdio.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "call_text.h"
#include "velmo/framework/assets.h"
#include "velmo/framework/web_error.h"
#include "velmo/process/process.h"
#include "velmo/url/url.h"
#include "velmo/fatal.h"

namespace velmo::framework::detail {
namespace {

// Owns one GObject reference.
template <class T>
struct GRef {
  T* p = nullptr;
  GRef() = default;
  explicit GRef(T* adopt) : p(adopt) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { if (p) g_object_unref(p); }
  T* release() { T* r = p; p = nullptr; return r; }
};

#define VELMO_ASSERT_MAIN(core) assert((core)->on_main())

// The HTTP status of the reply to the view's current document; 0 when it had none.
unsigned main_reply_status(WebKitWebView* v) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(v);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response ? webkit_uri_response_get_status_code(response) : 0;
}

// Where a navigation to an address goes, by its scheme.
enum class Route { View, Desktop, Nowhere };

Route route_of(const char* uri) {
  const char* scheme = g_uri_peek_scheme(uri);  // lower case
  if (!scheme) return Route::View;  // not an absolute address: the engine's to judge
  const std::string_view s(scheme);
  // The desktop opens mail and phone addresses with its own handler for them.
  if (s == "mailto" || s == "tel") return Route::Desktop;
  constexpr std::string_view kShown[] = {"http", "https", "file", "data", "blob", "about", "javascript", kAssetScheme};
  for (std::string_view shown : kShown)
    if (s == shown) return Route::View;
  return Route::Nowhere;
}

std::string data_root(const char* xdg_var, const char* home_fallback) {
  const char* v = std::getenv(xdg_var);
  if (v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : g_get_home_dir()) + home_fallback;
}

// The reply of one page call. Holds the engine's reply and the message's script context
// until the reply is sent on the main thread; a view gone by then drops it.
class WebViewSink final : public ReplySink {
 public:
  WebViewSink(std::shared_ptr<Core> core, std::uint64_t view_id, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : core_(std::move(core)), view_id_(view_id), reply_(webkit_script_message_reply_ref(reply)),
        ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}

  void send(bool ok, std::string text) override {
    auto core = core_;
    auto id = view_id_;
    auto* reply = std::exchange(reply_, nullptr);
    auto* ctx = std::exchange(ctx_, nullptr);
    auto deliver = [core, id, reply, ctx, ok, text = std::move(text)]() {
      if (core->find(id)) {
        if (ok) {
          JSCValue* v = jsc_value_new_string(ctx, text.c_str());
          webkit_script_message_reply_return_value(reply, v);
          g_object_unref(v);
        } else {
          webkit_script_message_reply_return_error_message(reply, text.c_str());
        }
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    };
    if (core->on_main()) {
      deliver();
      return;
    }
    // Off the main thread. If the loop is gone the engine's objects are left alone: they
    // may only be touched on the main thread, and the process is ending.
    (void)core->post(std::move(deliver));
  }

  ~WebViewSink() override {
    // Responder always sends; this covers a sink dropped some other way.
    if (reply_) send(false, kDroppedReply);
  }

 private:
  std::shared_ptr<Core> core_;
  std::uint64_t view_id_;
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

std::string js_string_literal(const std::string& s) { return json_text(nlohmann::json(s)); }

}  // namespace

bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

WindowEntry::~WindowEntry() {
  if (ucm) g_object_unref(ucm);
}

Core::Core(AppContext ctx, AppOptions opts)
    : context(std::move(ctx)), options(std::move(opts)), main_thread_(std::this_thread::get_id()) {}

Core::~Core() {
  // A loop is thread-safe to release, so this holds wherever the last handle drops.
  if (loop_) g_main_loop_unref(loop_);
}

Result<void> Core::post(std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard lk(queue_mu_);
    if (!accepting_) return make_error(kLoopGone);
    queue_.push_back(std::move(fn));
    if (!wake_pending_) wake = wake_pending_ = true;
  }
  if (wake) {
    // Keeps the core alive while the wake-up is pending.
    auto* hold = new std::shared_ptr<Core>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &Core::drain, hold,
                    [](gpointer p) { delete static_cast<std::shared_ptr<Core>*>(p); });
  }
  return {};
}

gboolean Core::drain(gpointer p) {
  auto& self = *static_cast<std::shared_ptr<Core>*>(p);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(self->queue_mu_);
    batch.swap(self->queue_);
    self->wake_pending_ = false;
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velmo framework: %s: %s\n", kTaskFailed, e.what());
    } catch (...) {
      std::fprintf(stderr, "velmo framework: %s\n", kTaskFailed);
    }
    fn = nullptr;
  }
  return G_SOURCE_REMOVE;
}

Result<void> Core::init() {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK: no display could be opened");
  const std::string id = context.config.identifier.empty() ? std::string("velmo-desktop") : context.config.identifier;
  if (id.find('/') != std::string::npos || id == "." || id == "..")
    return make_error("the configuration's identifier cannot name a folder: " + id);
  const std::string data_dir = data_root("XDG_DATA_HOME", "/.local/share") + "/" + id;
  const std::string cache_dir = data_root("XDG_CACHE_HOME", "/.cache") + "/" + id;
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0)
    return make_error("cannot create the web view's data folder " + data_dir);

  GRef<WebKitWebsiteDataManager> mgr(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  web_context_ = webkit_web_context_new_with_website_data_manager(mgr.p);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(mgr.p),
                                               (data_dir + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kAssetScheme).c_str(), &Core::on_asset_request,
                                         this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(kAssetScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, std::string(kAssetScheme).c_str());
  if (context.assets) context.assets->setup();
  loop_ = g_main_loop_new(nullptr, FALSE);
  return {};
}

int Core::run() {
  VELMO_ASSERT_MAIN(this);
  if (ran_ || !loop_) return exit_code_;
  ran_ = true;
  auto self = shared_from_this();
  (void)post([self] {
    if (!self->options.setup) return;
    Result<void> r = make_error("the setup hook threw");
    try {
      r = self->options.setup(App(self));
    } catch (const std::exception& e) {
      r = make_error(e.what());
    } catch (...) {
    }
    if (!r) {
      fatal_stop("Failed to setup app", "error encountered during setup hook: " + r.error().message);
    }
  });
  g_main_loop_run(loop_);
  shutdown();
  return exit_code_;
}

void Core::shutdown() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lk(queue_mu_);
    accepting_ = false;
    dropped.swap(queue_);
  }
  // Waiters on these closures learn that the loop is gone.
  dropped.clear();
  exiting_ = true;
  while (!windows_.empty()) {
    auto* e = windows_.begin()->second.get();
    gtk_widget_destroy(e->window);  // window_gone erases it
  }
  // Handlers may hold handles of ours; drop them to break the cycle.
  std::lock_guard lk(groups_mu);
  groups.clear();
  options = AppOptions{};
}

void Core::request_exit(int code) {
  VELMO_ASSERT_MAIN(this);
  exit_code_ = code;
  exiting_ = true;
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
  g_main_loop_quit(loop_);
}

WindowEntry* Core::find(std::uint64_t id) {
  VELMO_ASSERT_MAIN(this);
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

WindowEntry* Core::find_label(std::string_view label) {
  VELMO_ASSERT_MAIN(this);
  for (auto& [id, e] : windows_)
    if (e->label == label) return e.get();
  return nullptr;
}

std::vector<Window> Core::list_windows() {
  VELMO_ASSERT_MAIN(this);
  std::vector<Window> out;
  for (auto& [id, e] : windows_) out.push_back(Window(shared_from_this(), e->label, e->id));
  return out;
}

void Core::add_listener(std::uint64_t view_id, std::uint64_t handler, std::string event) {
  if (WindowEntry* e = find(view_id)) e->listeners[handler] = std::move(event);
}

bool Core::remove_listener(std::uint64_t view_id, std::uint64_t handler) {
  WindowEntry* e = find(view_id);
  return e && e->listeners.erase(handler) > 0;
}

Result<Window> Core::build_window(WindowBuilder::Settings s) {
  VELMO_ASSERT_MAIN(this);
  if (!web_context_) return make_error(kLoopGone);
  if (!valid_name(s.label))
    return make_error("window labels must be alphanumeric characters, '-', '/', ':' or '_': `" + s.label + "`");
  if (find_label(s.label)) return make_error("a window with label `" + s.label + "` already exists");

  auto e = std::make_unique<WindowEntry>();
  e->core = this;
  e->id = next_id_++;
  e->label = s.label;
  e->drag_drop = s.drag_drop;

  e->ucm = webkit_user_content_manager_new();
  // Transport first, in its own world; then the page API, then the window's scripts.
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kIpcWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(e->ucm, bridge);
  webkit_user_script_unref(bridge);
  std::vector<std::string> scripts;
  if (context.page_api_scripts)
    for (const auto& src : *context.page_api_scripts) scripts.push_back(src);
  if (context.config.freeze_prototype) scripts.push_back("Object.freeze(Object.prototype);");
  for (auto& src : s.scripts) scripts.push_back(std::move(src));
  for (const auto& src : scripts) {
    WebKitUserScript* us = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(e->ucm, us);
    webkit_user_script_unref(us);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(e->ucm, kIpcHandler, kIpcWorld);

  e->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         e->ucm, nullptr));
  e->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(e->window), s.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(e->window), static_cast<int>(s.width), static_cast<int>(s.height));
  if (s.min_size) {
    GdkGeometry g{};
    g.min_width = e->min_width = static_cast<int>(s.min_size->first);
    g.min_height = e->min_height = static_cast<int>(s.min_size->second);
    gtk_window_set_geometry_hints(GTK_WINDOW(e->window), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  std::optional<IconImage> icon = s.icon ? s.icon : context.default_icon;
  if (icon && icon->width && icon->height &&
      icon->rgba.size() == static_cast<std::size_t>(icon->width) * icon->height * 4) {
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                              static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
    gtk_window_set_icon(GTK_WINDOW(e->window), pb);
    g_object_unref(pb);
    g_bytes_unref(bytes);
  }
  if (!s.focused) gtk_window_set_focus_on_map(GTK_WINDOW(e->window), FALSE);
  gtk_container_add(GTK_CONTAINER(e->window), GTK_WIDGET(e->view));
  if (s.maximized) gtk_window_maximize(GTK_WINDOW(e->window));

  WindowEntry* raw = e.get();
  windows_.emplace(raw->id, std::move(e));
  had_window_ = true;
  install_signals(raw);

  load(*raw, s.address);
  if (s.visible) {
    gtk_widget_show_all(raw->window);
    if (s.focused) gtk_widget_grab_focus(GTK_WIDGET(raw->view));
  } else {
    gtk_widget_show(GTK_WIDGET(raw->view));
  }
  return Window(shared_from_this(), raw->label, raw->id);
}

void Core::install_signals(WindowEntry* e) {
  g_signal_connect(e->window, "delete-event", G_CALLBACK(&Core::sig_delete), e);
  g_signal_connect(e->window, "destroy", G_CALLBACK(&Core::sig_destroy), e);
  g_signal_connect(e->window, "focus-in-event", G_CALLBACK(&Core::sig_focus_in), e);
  g_signal_connect(e->window, "focus-out-event", G_CALLBACK(&Core::sig_focus_out), e);
  g_signal_connect(e->window, "configure-event", G_CALLBACK(&Core::sig_configure), e);
  g_signal_connect(e->view, "load-changed", G_CALLBACK(&Core::sig_load_changed), e);
  g_signal_connect(e->view, "load-failed", G_CALLBACK(&Core::sig_load_failed), e);
  g_signal_connect(e->view, "load-failed-with-tls-errors", G_CALLBACK(&Core::sig_tls), e);
  g_signal_connect(e->view, "decide-policy", G_CALLBACK(&Core::sig_decide), e);
  g_signal_connect(e->ucm, (std::string("script-message-with-reply-received::") + kIpcHandler).c_str(),
                   G_CALLBACK(&Core::sig_message), e);
}

void Core::emit_window_event(WindowEntry& e, const WindowEvent& ev) {
  // A handler may register another; walk a copy.
  auto handlers = e.handlers;
  for (auto& h : handlers) {
    try {
      h(ev);
    } catch (...) {
    }
  }
}

gboolean Core::sig_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  e->core->emit_window_event(*e, WindowEvent{WindowEventKind::CloseRequested});
  return FALSE;
}

void Core::sig_destroy(GtkWidget*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  e->core->window_gone(e);
}

void Core::window_gone(WindowEntry* e) {
  VELMO_ASSERT_MAIN(this);
  // Signals of a dying view must not reach a freed entry.
  g_signal_handlers_disconnect_by_data(e->view, e);
  g_signal_handlers_disconnect_by_data(e->ucm, e);
  g_signal_handlers_disconnect_by_data(e->window, e);
  auto node = windows_.extract(e->id);
  emit_window_event(*e, WindowEvent{WindowEventKind::Destroyed});
  node.mapped().reset();
  // The loop ends with the last window, unless an exit request is already closing them.
  if (windows_.empty() && had_window_ && !exiting_ && loop_) {
    exit_code_ = 0;
    g_main_loop_quit(loop_);
  }
}

gboolean Core::sig_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  e->core->emit_window_event(*e, WindowEvent{WindowEventKind::Focused, true});
  return FALSE;
}

gboolean Core::sig_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  e->core->emit_window_event(*e, WindowEvent{WindowEventKind::Focused, false});
  return FALSE;
}

gboolean Core::sig_configure(GtkWidget* w, GdkEvent*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w), &width, &height);
  if (e->asked_size == std::pair(width, height)) e->asked_size.reset();
  if (width != e->last_width || height != e->last_height) {
    e->last_width = width;
    e->last_height = height;
    e->core->emit_window_event(*e, WindowEvent{WindowEventKind::Resized, false, width, height});
  }
  return FALSE;
}

void Core::navigation_done(WindowEntry& e, bool success, int status, std::string uri) {
  auto hooks = e.nav_hooks;
  WebView view(shared_from_this(), e.label, e.id);
  NavigationResult r{success, success ? 0 : status, std::move(uri)};
  const auto id = e.id;
  for (auto& h : hooks) {
    if (!find(id)) break;  // a hook closed the window
    try {
      h(view, r);
    } catch (...) {
    }
  }
}

void Core::sig_load_changed(WebKitWebView* v, WebKitLoadEvent ev, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  switch (ev) {
    case WEBKIT_LOAD_STARTED:
      e->nav_failed = false;
      e->tls_flags = 0;
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A new document: the old one's listeners are gone with it.
      e->listeners.clear();
      break;
    case WEBKIT_LOAD_FINISHED:
      // Reset before the hooks run: a hook may destroy the window, and e with it.
      if (!std::exchange(e->nav_failed, false)) {
        const char* uri = webkit_web_view_get_uri(v);
        // The engine finishes a load that the server answered with an error status; the
        // navigation still failed.
        const auto failed = http_error_status(main_reply_status(v));
        e->core->navigation_done(*e, !failed, failed ? static_cast<int>(*failed) : 0, uri ? uri : "");
      }
      break;
    default:
      break;
  }
}

gboolean Core::sig_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  const bool show_builtin = e->builtin_error_page;
  const int status = static_cast<int>(web_error_status(error, e->tls_flags));
  e->nav_failed = true;
  e->tls_flags = 0;
  e->core->navigation_done(*e, false, status, uri ? uri : "");
  // TRUE keeps the engine's own error page away.
  return show_builtin ? FALSE : TRUE;
}

gboolean Core::sig_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  e->tls_flags = static_cast<unsigned>(flags);
  return FALSE;  // load-failed follows and reports it
}

gboolean Core::sig_decide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  // An address the view cannot show is settled here, before any load starts: the engine's
  // own refusal would come later, after it has cancelled the document's requests. The
  // document stays. Only a person's click or key starts the desktop's handler, so a page
  // cannot launch it in a loop.
  switch (route_of(uri)) {
    case Route::Desktop:
      if (webkit_navigation_action_is_user_gesture(action)) (void)process::spawn_detached("xdg-open", {uri}, false);
      webkit_policy_decision_ignore(d);
      return TRUE;
    case Route::Nowhere:
      webkit_policy_decision_ignore(d);
      return TRUE;
    case Route::View:
      break;
  }
  // Without native drop handling the view never opens a local file itself (a dropped file
  // becomes a file: navigation); the page still sees the drop.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !e->drag_drop &&
      g_ascii_strncasecmp(uri, "file:", 5) == 0) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  return FALSE;
}

gboolean Core::sig_message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  e->core->on_message(*e, msg, reply);
  return TRUE;
}

namespace {

// The text of a string value, NUL characters included.
std::string text_of(JSCValue* v) {
  GBytes* bytes = jsc_value_to_string_as_bytes(v);
  gsize n = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  std::string out(data ? data : "", n);
  g_bytes_unref(bytes);
  return out;
}

// Item i of an array value, when it is a string.
std::optional<std::string> text_at(JSCValue* array, std::size_t i) {
  GRef<JSCValue> item(jsc_value_object_get_property_at_index(array, static_cast<guint>(i)));
  if (!item.p || !jsc_value_is_string(item.p)) return std::nullopt;
  return text_of(item.p);
}

}  // namespace

void Core::on_message(WindowEntry& e, JSCValue* msg, WebKitScriptMessageReply* reply) {
  VELMO_ASSERT_MAIN(this);
  Responder responder(std::make_unique<WebViewSink>(shared_from_this(), e.id, reply, jsc_value_get_context(msg)));

  // The call's text alone, or an array of the text and the call's long strings (call_text.h).
  // The bridge builds the array, one item per string the page sent.
  const bool with_parts = jsc_value_is_array(msg);
  std::optional<std::string> text = with_parts ? text_at(msg, 0)
                                    : jsc_value_is_string(msg) ? std::optional(text_of(msg))
                                                               : std::nullopt;
  std::optional<CallHead> head;
  if (text) head = read_call_head(*text);
  if (!head) {
    responder.reject(kMalformedCall);
    return;
  }

  // Who is calling. Our scheme's pages are local; everything else is judged by the
  // address the document had when it sent the call, never the view's address now.
  if (!e.caller_url || e.caller_href != head->address) {
    e.caller_url.reset();
    if (auto parsed = url::Url::parse(head->address)) {
      e.caller_url.emplace(std::move(*parsed));
      e.caller_href = head->address;
    }
  }
  const url::Url* parsed = e.caller_url ? &*e.caller_url : nullptr;
  Caller caller;
  if (parsed && parsed->scheme() == kAssetScheme && parsed->host() == "local") {
    caller.local = true;
  } else if (parsed) {
    caller.address = parsed;
  } else {
    responder.reject(refusal_text(head->command));
    return;
  }

  // Nothing of the arguments is read before the call is admitted.
  Result<void> admitted = options.admit
                              ? options.admit(head->command, e.label, e.label, caller)
                              : admit_command(context.access_control, head->command, e.label, e.label, caller);
  if (!admitted) {
    responder.reject(admitted.error().message);
    return;
  }

  std::size_t parts = 0;
  if (with_parts) {
    GRef<JSCValue> length(jsc_value_object_get_property(msg, "length"));
    const double n = jsc_value_to_double(length.p);  // an array's length is below 2^32
    if (n >= 1 && n < 4294967296.0) parts = static_cast<std::size_t>(n) - 1;
  }
  auto payload = read_call_args(*head, parts, [msg](std::size_t i) { return text_at(msg, i + 1); });
  if (!payload) {
    responder.reject(payload.error().message);
    return;
  }

  Call call(std::move(head->command), std::move(*payload), Window(shared_from_this(), e.label, e.id),
            App(shared_from_this()), std::move(responder));
  const std::string key = call.command();
  dispatch(std::move(call), key);
}

void Core::dispatch(Call call, std::string_view key) {
  try {
    bool handled = false;
    if (key.substr(0, 7) == "plugin:") {
      const auto bar = key.find('|');
      std::shared_ptr<CommandGroup> group;
      if (bar != std::string_view::npos) {
        std::lock_guard lk(groups_mu);
        auto it = groups.find(key.substr(7, bar - 7));
        if (it != groups.end()) group = it->second;
      }
      if (group) handled = group->handle(key.substr(bar + 1), call);
    } else if (options.command_handler) {
      handled = options.command_handler(call);
    }
    if (!handled) call.reject(command_not_found(key));
  } catch (const std::exception& ex) {
    call.reject("command " + std::string(key) + " failed: " + ex.what());
  } catch (...) {
    call.reject("command " + std::string(key) + " failed");
  }
}

void Core::on_asset_request(WebKitURISchemeRequest* req, gpointer p) {
  auto* self = static_cast<Core*>(p);
  const char* path = webkit_uri_scheme_request_get_path(req);
  std::optional<ResolvedAsset> found;
  if (self->context.assets) found = resolve_asset(*self->context.assets, path ? path : "");
  if (!found) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(req, err);
    g_error_free(err);
    return;
  }
  auto* bytes = new std::vector<std::uint8_t>(std::move(found->bytes));
  GBytes* gb = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                          [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); }, bytes);
  const auto size = static_cast<gint64>(g_bytes_get_size(gb));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  g_bytes_unref(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(resp, found->content_type.c_str());
  webkit_uri_scheme_response_set_status(resp, 200, nullptr);
  // Pages read the type from the headers too. A policy header goes out only when one is
  // configured; none is here.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", found->content_type.c_str());
  if (self->context.config.csp) soup_message_headers_append(h, "Content-Security-Policy", self->context.config.csp->c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

void Core::load(WindowEntry& e, const std::string& address) {
  VELMO_ASSERT_MAIN(this);
  const std::string uri = window_address(address);
  // A load started while a clear runs could still carry the old cookies.
  if (e.clearing > 0) {
    e.deferred_load = uri;
    return;
  }
  webkit_web_view_load_uri(e.view, uri.c_str());
}

void Core::clear_data(WindowEntry& e) {
  VELMO_ASSERT_MAIN(this);
  struct Pending {
    std::shared_ptr<Core> core;
    std::uint64_t id;
  };
  ++e.clearing;
  WebKitWebsiteDataManager* m = webkit_web_view_get_website_data_manager(e.view);
  webkit_website_data_manager_clear(
      m, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* err = nullptr;
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(src), res, &err);
        if (err) g_error_free(err);
        WindowEntry* entry = p->core->find(p->id);
        if (!entry || --entry->clearing > 0) return;
        if (auto uri = std::exchange(entry->deferred_load, std::nullopt))
          webkit_web_view_load_uri(entry->view, uri->c_str());
      },
      new Pending{shared_from_this(), e.id});
}

void Core::emit_main(const std::string* target, const std::string& event, const std::string& payload) {
  VELMO_ASSERT_MAIN(this);
  // The page API reads {"event", "id", "payload"}; the payload goes in as it was written.
  const std::string head = "{\"event\":" + js_string_literal(event) + ",\"id\":";
  const std::string tail = ",\"payload\":" + payload + "}";
  for (auto& [id, e] : windows_) {
    if (target && e->label != *target) continue;
    for (const auto& [handler, name] : e->listeners) {
      if (name != event) continue;
      const std::string script = "document.dispatchEvent(new CustomEvent('velmo:ipc-event',{detail:" +
                                 js_string_literal(head + std::to_string(handler) + tail) + "}));";
      webkit_web_view_evaluate_javascript(e->view, script.c_str(), static_cast<gssize>(script.size()), kIpcWorld,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace velmo::framework::detail
