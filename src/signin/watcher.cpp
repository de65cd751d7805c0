/*
 * Compares the sign-in folder's sign-out marker with this program's baseline and, when the marker
 * is newer, clears the main view's data and loads the panel again. A timed thread and the focus
 * event both go through the same check, which shares its state in the baseline. The thread ends at
 * the first check that gives false, while the focus handler ignores the result.
 */
#include "signin/watcher.h"

#include <system_error>
#include <thread>
#include <utility>

#include "velmo/fatal.h"
#include "velmo/signin/signed_out_baseline.h"
#include "velmo/signin/signin_env.h"
#include "velmo/signin/signin_log.h"
#include "velmo/url/url.h"

namespace velmo::signin_pages {

bool check_signed_out_elsewhere(const framework::Window& window, std::string_view url) {
  const std::int64_t marker = signin::read_signed_out_at(signin::signin_dir());
  const std::int64_t baseline = signin::SIGNED_OUT_BASELINE.load();
  const framework::WebView view = window.webview();
  if (marker > baseline) {
    // Moved before acting: a marker is acted on once, whatever the navigation gives.
    signin::SIGNED_OUT_BASELINE.exchange(marker);
    signin::signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    (void)view.clear_browsing_data();
    // An address that does not parse skips the navigation; the result is then whether the view
    // still answers.
    if (auto target = url::Url::parse(url)) return view.navigate(target->href()).ok();
  }
  return view.url().ok();
}

void signed_out_watcher(WatchEnv env) {
  do {
    std::this_thread::sleep_for(WATCH_INTERVAL);
  } while (check_signed_out_elsewhere(env.window, env.panel_url));
}

void recheck_on_focus(const WatchEnv& env, const framework::WindowEvent& event) {
  if (event.kind == framework::WindowEventKind::Focused && event.focused) {
    (void)check_signed_out_elsewhere(env.window, env.panel_url);
  }
}

void arm_signout_watcher(const framework::Window& main, const std::string& panel_url) {
  (void)main.on_event([env = WatchEnv{main, panel_url}](const framework::WindowEvent& event) {
    recheck_on_focus(env, event);
  });
  try {
    // Detached, so nobody joins it; it works on its own WatchEnv, not on this function's
    // arguments.
    std::thread(signed_out_watcher, WatchEnv{main, panel_url}).detach();
  } catch (const std::system_error& e) {
    fatal_stop("failed to spawn thread", e.what());
  }
}

}  // namespace velmo::signin_pages
