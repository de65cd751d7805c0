// The sign-out watcher: a sign-out in any of the maker's programs moves the sign-in folder's
// marker forward; this program then clears the main web view's browsing data (the page's
// own sign-in cookies with it) and loads the panel address again.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "velmo/framework/app.h"

namespace velmo::signin_pages {

inline constexpr std::chrono::milliseconds WATCH_INTERVAL{1500};

// What each trigger owns: its own handle of window "main" and its own copy of the panel
// address the program started with (never the hand-off address).
struct WatchEnv {
  framework::Window window;
  std::string panel_url;
};

// Acts once on a marker newer than SIGNED_OUT_BASELINE. True while the web view still
// answers: after acting, whether the navigation request succeeded; otherwise whether the
// view's address could be had. Any thread (on the main thread nothing waits).
bool check_signed_out_elsewhere(const framework::Window& window, std::string_view url);

// The watcher thread's body: a check every WATCH_INTERVAL (the first one interval after the
// start) until a check gives false.
void signed_out_watcher(WatchEnv env);

// The main window's event handler: a check when the window gains focus. Main thread.
void recheck_on_focus(const WatchEnv& env, const framework::WindowEvent& event);

// Registers recheck_on_focus on `main` and starts the detached watcher thread, each with a
// WatchEnv of its own. A thread that cannot be started is a fatal stop. Main thread.
void arm_signout_watcher(const framework::Window& main, const std::string& panel_url);

}  // namespace velmo::signin_pages
