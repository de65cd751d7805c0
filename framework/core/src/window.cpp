// Windows: building a window and its web view, wiring their signals, and the window events
// those signals become.
#include "core.h"

#include <utility>

namespace velmo::framework::detail {
namespace {

using UserScript = glib::Owned<WebKitUserScript, webkit_user_script_unref>;

}  // namespace

Result<Window> Core::build_window(WindowBuilder::Settings s) {
  VELMO_CHECK_MAIN(main_thread_);
  if (!web_context_) return make_error(kLoopGone);
  if (!valid_name(s.label))
    return make_error("window labels must be alphanumeric characters, '-', '/', ':' or '_': `" + s.label + "`");
  if (find_label(s.label)) return make_error("a window with label `" + s.label + "` already exists");

  auto e = std::make_unique<WindowEntry>();
  e->core = this;
  e->id = next_id_++;
  e->label = s.label;
  e->drag_drop = s.drag_drop;

  e->ucm.reset(webkit_user_content_manager_new());
  // Transport first, in its own world; then the page API, then the window's scripts.
  const UserScript bridge(webkit_user_script_new_for_world(
      bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kIpcWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(e->ucm.get(), bridge.get());
  std::vector<std::string> scripts;
  if (context.page_api_scripts)
    for (const auto& src : *context.page_api_scripts) scripts.push_back(src);
  if (context.config.freeze_prototype) scripts.push_back("Object.freeze(Object.prototype);");
  for (auto& src : s.scripts) scripts.push_back(std::move(src));
  for (const auto& src : scripts) {
    const UserScript us(webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(e->ucm.get(), us.get());
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(e->ucm.get(), kIpcHandler, kIpcWorld);

  e->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         e->ucm.get(), nullptr));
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
    const glib::Owned<GBytes, g_bytes_unref> bytes(g_bytes_new(icon->rgba.data(), icon->rgba.size()));
    const glib::Object<GdkPixbuf> pb(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                               static_cast<int>(icon->width), static_cast<int>(icon->height),
                                                               static_cast<int>(icon->width * 4)));
    gtk_window_set_icon(GTK_WINDOW(e->window), pb.get());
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
  VELMO_CHECK_MAIN(e->core->main_thread_);
  g_signal_connect(e->window, "delete-event", G_CALLBACK(&Core::sig_delete), e);
  g_signal_connect(e->window, "destroy", G_CALLBACK(&Core::sig_destroy), e);
  g_signal_connect(e->window, "focus-in-event", G_CALLBACK(&Core::sig_focus_in), e);
  g_signal_connect(e->window, "focus-out-event", G_CALLBACK(&Core::sig_focus_out), e);
  g_signal_connect(e->window, "configure-event", G_CALLBACK(&Core::sig_configure), e);
  g_signal_connect(e->view, "load-changed", G_CALLBACK(&Core::sig_load_changed), e);
  g_signal_connect(e->view, "load-failed", G_CALLBACK(&Core::sig_load_failed), e);
  g_signal_connect(e->view, "load-failed-with-tls-errors", G_CALLBACK(&Core::sig_tls), e);
  g_signal_connect(e->view, "decide-policy", G_CALLBACK(&Core::sig_decide), e);
  g_signal_connect(e->ucm.get(), (std::string("script-message-with-reply-received::") + kIpcHandler).c_str(),
                   G_CALLBACK(&Core::sig_message), e);
}

void Core::emit_window_event(WindowEntry& e, const WindowEvent& ev) {
  VELMO_CHECK_MAIN(main_thread_);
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
  VELMO_CHECK_MAIN(e->core->main_thread_);
  e->core->emit_window_event(*e, WindowEvent{WindowEventKind::CloseRequested});
  return FALSE;
}

void Core::sig_destroy(GtkWidget*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  VELMO_CHECK_MAIN(e->core->main_thread_);
  e->core->window_gone(e);
}

void Core::window_gone(WindowEntry* e) {
  VELMO_CHECK_MAIN(main_thread_);
  // Signals of a dying view must not reach a freed entry.
  g_signal_handlers_disconnect_by_data(e->view, e);
  g_signal_handlers_disconnect_by_data(e->ucm.get(), e);
  g_signal_handlers_disconnect_by_data(e->window, e);
  auto node = windows_.extract(e->id);
  emit_window_event(*e, WindowEvent{WindowEventKind::Destroyed});
  node.mapped().reset();
  // The loop ends with the last window, unless an exit request is already closing them.
  if (windows_.empty() && had_window_ && !exiting_ && loop_) {
    exit_code_ = 0;
    g_main_loop_quit(loop_.get());
  }
}

gboolean Core::sig_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  VELMO_CHECK_MAIN(e->core->main_thread_);
  e->core->emit_window_event(*e, WindowEvent{WindowEventKind::Focused, true});
  return FALSE;
}

gboolean Core::sig_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  VELMO_CHECK_MAIN(e->core->main_thread_);
  e->core->emit_window_event(*e, WindowEvent{WindowEventKind::Focused, false});
  return FALSE;
}

gboolean Core::sig_configure(GtkWidget* w, GdkEvent*, gpointer p) {
  auto* e = static_cast<WindowEntry*>(p);
  VELMO_CHECK_MAIN(e->core->main_thread_);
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

}  // namespace velmo::framework::detail
