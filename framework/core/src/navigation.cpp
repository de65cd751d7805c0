// Navigation: where an address may go, loads deferred behind a data clear, and the result of
// every top-level navigation.
#include "core.h"

#include <memory>
#include <utility>

#include "velmo/framework/assets.h"
#include "velmo/framework/native.h"
#include "velmo/process/process.h"

namespace velmo::framework::detail {
namespace {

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

}  // namespace

void Core::navigation_done(WindowEntry& e, bool success, int status, std::string uri) {
  VELMO_CHECK_MAIN(main_thread_);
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
  VELMO_CHECK_MAIN(e->core->main_thread_);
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
  VELMO_CHECK_MAIN(e->core->main_thread_);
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
  VELMO_CHECK_MAIN(e->core->main_thread_);
  e->tls_flags = static_cast<unsigned>(flags);
  return FALSE;  // load-failed follows and reports it
}

gboolean Core::sig_decide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  VELMO_CHECK_MAIN(e->core->main_thread_);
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

void Core::load(WindowEntry& e, const std::string& address) {
  VELMO_CHECK_MAIN(main_thread_);
  const std::string uri = window_address(address);
  // A load started while a clear runs could still carry the old cookies.
  if (e.clearing > 0) {
    e.deferred_load = uri;
    return;
  }
  webkit_web_view_load_uri(e.view, uri.c_str());
}

void Core::clear_data(WindowEntry& e) {
  VELMO_CHECK_MAIN(main_thread_);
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
        // A clear that failed ends the wait all the same.
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(src), res, nullptr);
        WindowEntry* entry = p->core->find(p->id);
        if (!entry || --entry->clearing > 0) return;
        if (auto uri = std::exchange(entry->deferred_load, std::nullopt))
          webkit_web_view_load_uri(entry->view, uri->c_str());
      },
      new Pending{shared_from_this(), e.id});
}

}  // namespace velmo::framework::detail
