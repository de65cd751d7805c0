#include "main/setup.h"

#include <cstdio>
#include <variant>

#include "main/boot.h"
#include "main/offline_page.h"
#include "main/page_scripts.h"
#include "main/startup.h"
#include "main/update_slot.h"
#include "signin/watcher.h"
#include "velmo/signin/handoff.h"
#include "velmo/signin/signin_env.h"
#include "velmo/signin/signin_log.h"

namespace velmo::shell {
namespace {

std::string start_text_for(const SetupEnv& env) {
  if (!signin::shared_signin_enabled()) {
    signin::signin_log("start: off");
    return env.panel_url;
  }
  auto outcome = signin::start_handoff(env.panel_url);
  if (auto* handoff = std::get_if<signin::Handoff>(&outcome)) return std::move(handoff->address);
  return env.panel_url;
}

}  // namespace

Result<void> setup_shell(SetupEnv env, framework::App app) {
  app.manage(UpdateSlot{});  // a second registration keeps the first, silently

  const std::string start_url = choose_start_url(start_text_for(env));
  const std::string boot_language = probe_boot_language(app.context().config);

  auto main_window = framework::WindowBuilder(app, "main", start_url)
                         .title(env.title)
                         .inner_size(1280, 800)
                         .min_inner_size(480, 360)
                         .maximized(true)
                         .visible(true)
                         .native_drag_drop(false)
                         .initialization_script(main_init_script(env.panel_url, boot_language))
                         .build();
  if (!main_window) return main_window.error();

  if (env.panel_url.rfind("http", 0) == 0) {
    install_offline_page(OfflinePageEnv{window_title(), env.panel_url}, main_window->webview());
  }
  // Sign-out watcher: the switch is asked again, whatever it said before the hand-off.
  if (signin::shared_signin_enabled()) signin_pages::arm_signout_watcher(*main_window, env.panel_url);
  return Result<void>::success();
}

}  // namespace velmo::shell
