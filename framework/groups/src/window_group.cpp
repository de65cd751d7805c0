// The window and web-view queries that pages may call: sizes, positions and states read from
// GTK, in physical pixels (logical units times the scale factor). Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "table_group.h"
#include "velmo/framework/groups.h"
#include "velmo/framework/native.h"
#include "velmo/glib/owned.h"

namespace velmo::framework::groups {
namespace {

using nlohmann::json;

// Borrowed pointers, good only while with_native runs its fn. Nothing here owns a widget, so a
// body must not keep them for later.
struct Native {
  GtkWidget* view = nullptr;    // the web view
  GtkWindow* window = nullptr;  // its toplevel
  GdkWindow* gdk = nullptr;     // null until realized
};

// Runs fn with the native widgets of the calling window. with_platform runs at once here:
// group bodies are on the main thread.
Result<json> with_native(Call& call, const std::function<Result<json>(const Native&)>& fn) {
  auto target = arg_window(call);
  if (!target) return target.error();
  // Stays empty when the callback finds no toplevel window, which keeps that case apart from an
  // error that fn itself returned.
  std::optional<Result<json>> out;
  auto ran = with_platform(target->webview(), [&](WebKitWebView* view) {
    Native n;
    n.view = GTK_WIDGET(view);
    GtkWidget* top = gtk_widget_get_toplevel(n.view);
    // GTK returns the topmost ancestor even when it is not a window, for example the view itself
    // when it has no parent, so the type is checked before the cast.
    if (!GTK_IS_WINDOW(top)) return;
    n.window = GTK_WINDOW(top);
    n.gdk = gtk_widget_get_window(top);
    out = fn(n);
  });
  // The order matters: first a failure to reach the web view, then a missing window. Only after
  // both tests is there a result to unwrap.
  if (!ran) return command_error(call, ran.error().message);
  if (!out) return command_error(call, kWindowNotFound);
  return std::move(*out);
}

// GTK 3 gives the scale as a whole number, so the products below stay in int.
int scale_of(const Native& n) { return gtk_widget_get_scale_factor(GTK_WIDGET(n.window)); }

json position(int x, int y, int scale) { return json{{"x", x * scale}, {"y", y * scale}}; }
json size(int w, int h, int scale) { return json{{"width", w * scale}, {"height", h * scale}}; }

// A null monitor becomes a JSON null, so callers pass on GDK's answer unchecked. Sizes and
// positions use the monitor's own scale, not that of the calling window: a geometry of 1920 by
// 1080 at scale 2 is reported as 3840 by 2160.
json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return json(nullptr);
  GdkRectangle geo{}, work{};
  gdk_monitor_get_geometry(monitor, &geo);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return json{{"name", model ? json(model) : json(nullptr)},
              {"size", size(geo.width, geo.height, scale)},
              {"position", position(geo.x, geo.y, scale)},
              {"workArea", {{"position", position(work.x, work.y, scale)}, {"size", size(work.width, work.height, scale)}}},
              {"scaleFactor", static_cast<double>(scale)}};
}

// Without a GDK window no flag is set, so the fullscreen, minimized and always-on-top queries
// answer false until the window is realized.
GdkWindowState state_of(const Native& n) {
  return n.gdk != nullptr ? gdk_window_get_state(n.gdk) : static_cast<GdkWindowState>(0);
}

// A body that reads one property of the window.
Body query(std::function<json(const Native&)> read) {
  // The reader moves into the body because the body outlives this call. The inner lambda may hold
  // it by reference, since with_native is done with it before returning. Readers return plain
  // JSON, so the only errors come from finding the window.
  return [read = std::move(read)](Call& call) { return with_native(call, [&](const Native& n) -> Result<json> { return read(n); }); };
}

// The command still counts as handled: the page gets this error as its reply, and
// TableGroup::handle returns true, not the false it gives for an unknown name.
Body unsupported() {
  return [](Call& call) -> Result<json> { return command_error(call, "not supported on this platform"); };
}

// Dark means that the application preference is set or that the theme name ends in "-dark" in any
// letter case. Without default settings the answer is light.
bool prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  // g_object_get hands over a new copy of the string, so it is owned from here on and freed on
  // both returns below.
  const glib::Owned<gchar, g_free> owned(theme);
  if (dark) return true;
  const size_t len = owned ? std::strlen(owned.get()) : 0;
  // The length test comes first so that the subtraction cannot wrap and a null name is not read.
  // "Adwaita-dark" has 12 characters, so the comparison starts at offset 7.
  return len >= 5 && g_ascii_strcasecmp(owned.get() + len - 5, "-dark") == 0;
}

}  // namespace

std::unique_ptr<CommandGroup> make_window_group() {
  std::map<std::string, Body, std::less<>> bodies;
  // Needs only the app's window list, so it does not go through query and asks for no native
  // widget.
  bodies["get_all_windows"] = [](Call& call) -> Result<json> {
    json labels = json::array();
    for (const Window& w : call.app().windows()) labels.push_back(w.label());
    return labels;
  };
  bodies["scale_factor"] = query([](const Native& n) { return json(static_cast<double>(scale_of(n))); });
  bodies["inner_position"] = query([](const Native& n) {
    int x = 0, y = 0;
    // The origin is that of the window's own area in root coordinates, while outer_position takes
    // the frame around it. Unrealized windows report 0, 0 in both.
    if (n.gdk) gdk_window_get_origin(n.gdk, &x, &y);
    return position(x, y, scale_of(n));
  });
  bodies["outer_position"] = query([](const Native& n) {
    GdkRectangle r{};
    if (n.gdk) gdk_window_get_frame_extents(n.gdk, &r);
    return position(r.x, r.y, scale_of(n));
  });
  bodies["inner_size"] = query([](const Native& n) {
    int w = 0, h = 0;
    gtk_window_get_size(n.window, &w, &h);
    return size(w, h, scale_of(n));
  });
  bodies["outer_size"] = query([](const Native& n) {
    GdkRectangle r{};
    if (n.gdk) {
      gdk_window_get_frame_extents(n.gdk, &r);
    } else {
      // There is no frame to measure before the window is realized, so the outer size then equals
      // the inner size.
      gtk_window_get_size(n.window, &r.width, &r.height);
    }
    return size(r.width, r.height, scale_of(n));
  });
  bodies["is_fullscreen"] = query([](const Native& n) { return json((state_of(n) & GDK_WINDOW_STATE_FULLSCREEN) != 0); });
  bodies["is_minimized"] = query([](const Native& n) { return json((state_of(n) & GDK_WINDOW_STATE_ICONIFIED) != 0); });
  bodies["is_maximized"] = query([](const Native& n) { return json(gtk_window_is_maximized(n.window) != FALSE); });
  bodies["is_focused"] = query([](const Native& n) { return json(gtk_window_is_active(n.window) != FALSE); });
  bodies["is_decorated"] = query([](const Native& n) { return json(gtk_window_get_decorated(n.window) != FALSE); });
  bodies["is_resizable"] = query([](const Native& n) { return json(gtk_window_get_resizable(n.window) != FALSE); });
  // GTK 3 has no separate setting for this, so the answer follows is_resizable, the same condition
  // that internal_toggle_maximize tests before it acts.
  bodies["is_maximizable"] = query([](const Native& n) { return json(gtk_window_get_resizable(n.window) != FALSE); });
  // The answer is fixed, but going through query still gives an error when the calling window
  // cannot be found.
  bodies["is_minimizable"] = query([](const Native&) { return json(true); });
  bodies["is_closable"] = query([](const Native& n) { return json(gtk_window_get_deletable(n.window) != FALSE); });
  bodies["is_visible"] = query([](const Native& n) { return json(gtk_widget_get_visible(GTK_WIDGET(n.window)) != FALSE); });
  bodies["is_enabled"] = query([](const Native& n) { return json(gtk_widget_get_sensitive(GTK_WIDGET(n.window)) != FALSE); });
  bodies["is_always_on_top"] = query([](const Native& n) { return json((state_of(n) & GDK_WINDOW_STATE_ABOVE) != 0); });
  bodies["title"] = query([](const Native& n) {
    const char* t = gtk_window_get_title(n.window);
    // GTK returns null for a window with no title, and a JSON string cannot be built from a null
    // pointer.
    return json(t ? t : "");
  });
  bodies["theme"] = query([](const Native&) { return json(prefers_dark() ? "dark" : "light"); });
  bodies["current_monitor"] = query([](const Native& n) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(n.window));
    // GDK needs a real window to place on a monitor, so an unrealized one gives null.
    return n.gdk ? monitor_json(gdk_display_get_monitor_at_window(display, n.gdk)) : json(nullptr);
  });
  bodies["primary_monitor"] = query([](const Native& n) {
    return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(n.window))));
  });
  bodies["available_monitors"] = query([](const Native& n) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(n.window));
    json list = json::array();
    for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return list;
  });
  bodies["monitor_from_point"] = [](Call& call) -> Result<json> {
    auto x = arg_opt_f64(call, "x");
    if (!x) return x.error();
    auto y = arg_opt_f64(call, "y");
    if (!y) return y.error();
    // A missing coordinate is a success with no value, so it passes the error tests above and has
    // to be refused here, before the double dereference below.
    if (!x->has_value()) return invalid_args(call, "x", "expected a number");
    if (!y->has_value()) return invalid_args(call, "y", "expected a number");
    return with_native(call, [&](const Native& n) -> Result<json> {
      const int scale = scale_of(n);
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(n.window));
      // The page sends physical pixels and GDK expects logical ones, so each coordinate is divided
      // by the window's scale and cut toward zero: 301 at scale 2 gives 150.
      return monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(**x / scale),
                                                           static_cast<int>(**y / scale)));
    });
  };
  bodies["cursor_position"] = query([](const Native& n) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(n.window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    // The screen is not needed, hence the null. With no seat or pointer device the position stays
    // 0, 0.
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position(x, y, scale_of(n));
  });
  // Unlike the other bodies built with query, this one changes the window. A window that cannot be
  // resized is left as it is, and the reply is null either way.
  bodies["internal_toggle_maximize"] = query([](const Native& n) {
    if (gtk_window_get_resizable(n.window)) {
      if (gtk_window_is_maximized(n.window)) {
        gtk_window_unmaximize(n.window);
      } else {
        gtk_window_maximize(n.window);
      }
    }
    return json(nullptr);
  });
  // Only mobile systems have activities and scenes.
  bodies["activity_name"] = unsupported();
  bodies["scene_identifier"] = unsupported();
  return std::make_unique<TableGroup>("window", std::move(bodies));
}

std::unique_ptr<CommandGroup> make_webview_group() {
  std::map<std::string, Body, std::less<>> bodies;
  // One web view a window, labelled like its window.
  bodies["get_all_webviews"] = [](Call& call) -> Result<json> {
    json list = json::array();
    for (const Window& w : call.app().windows()) {
      list.push_back(json{{"label", w.webview().label()}, {"windowLabel", w.label()}});
    }
    return list;
  };
  bodies["webview_position"] = query([](const Native& n) {
    int x = 0, y = 0;
    // Maps the view's top left corner into the toplevel's coordinates, so the result is relative
    // to the window and not to the screen.
    gtk_widget_translate_coordinates(n.view, GTK_WIDGET(n.window), 0, 0, &x, &y);
    return position(x, y, scale_of(n));
  });
  bodies["webview_size"] = query([](const Native& n) {
    GtkAllocation a{};
    gtk_widget_get_allocation(n.view, &a);
    return size(a.width, a.height, scale_of(n));
  });
  // Developer tools are not part of this build; the toggle does nothing.
  bodies["internal_toggle_devtools"] = [](Call&) -> Result<json> { return json(nullptr); };
  return std::make_unique<TableGroup>("webview", std::move(bodies));
}

}  // namespace velmo::framework::groups
