#include "signin/commands.h"

#include <filesystem>
#include <string>
#include <utility>

#include "panel/own_page.h"
#include "panel/panel_url.h"
#include "signin/jobs.h"
#include "velmo/framework/runtime.h"
#include "velmo/signin/record_store.h"
#include "velmo/signin/signed_out_baseline.h"
#include "velmo/signin/signin_env.h"
#include "velmo/signin/signin_log.h"
#include "velmo/signin/sso_client.h"
#include "velmo/url/url.h"

namespace velmo::signin_pages {
namespace {

void reply(framework::Call& call, const JobResult& result) {
  if (result) {
    call.resolve(result.value());
  } else {
    call.reject(std::string(result.error().text()));
  }
}

// Decodes the calling window and runs the own-page gate; false when the call has had its
// reply (an argument error or "no").
bool gate(framework::Call& call) {
  auto window = framework::arg_window(call);
  if (!window) {
    call.reject(window.error().message);
    return false;
  }
  if (!shell::is_own_page(*window)) {
    call.reject(kReplyNo);
    return false;
  }
  return true;
}

using PageJob = JobResult (*)(std::filesystem::path, std::string);

// One body for mint and share: they differ in the argument's key and the job.
void store_from_page(framework::Call call, const char* key, PageJob job) {
  auto window = framework::arg_window(call);
  if (!window) return call.reject(window.error().message);
  auto text = framework::arg_text(call, key);
  if (!text) return call.reject(text.error().message);
  if (!shell::is_own_page(*window)) return call.reject(kReplyNo);
  if (!signin::shared_signin_enabled()) return call.resolve(false);
  auto joined = framework::spawn_blocking([dir = signin::signin_dir(), text = std::move(*text), job]() mutable {
                  return job(std::move(dir), std::move(text));
                }).join();
  if (!joined) return call.reject(kReplyWorker);  // no line for a join failure
  reply(call, *joined);
}

}  // namespace

nlohmann::json signin_state_reply(bool signed_in) { return nlohmann::json{{"signed_in", signed_in}}; }

void velmo_signin_state(framework::Call call) {
  if (!gate(call)) return;
  bool signed_in = false;
  if (signin::shared_signin_enabled()) {
    auto context = signin::make_signin_context();
    auto loaded = signin::load_shared_record(context.vault);
    // A store error reads as signed out; its text goes nowhere.
    signed_in = loaded && loaded->has_value();
  }
  call.resolve(signin_state_reply(signed_in));
}

void velmo_signin_mint(framework::Call call) { store_from_page(std::move(call), "access", &mint_job); }

void velmo_signin_share(framework::Call call) { store_from_page(std::move(call), "ticket", &adopt_job); }

void velmo_signin_forget(framework::Call call) { reply(call, forget_shared_signin()); }

void velmo_signin_forget_here(framework::Call call) {
  if (!gate(call)) return;
  const JobResult forgotten = forget_shared_signin();
  if (!forgotten) return reply(call, forgotten);
  // After our own sign-out wrote the new marker: this program's watcher leaves it alone,
  // the other programs' watchers see it as new.
  signin::SIGNED_OUT_BASELINE.exchange(signin::read_signed_out_at(signin::signin_dir()));
  signin::signin_log("forget: this app clears its cookies now");
  const framework::WebView view = call.webview();
  (void)view.clear_browsing_data();
  // The built-in panel address, never a command-line override.
  if (const url::Url* panel = shell::builtin_panel_url()) (void)view.navigate(panel->href());
  reply(call, forgotten);
}

}  // namespace velmo::signin_pages
