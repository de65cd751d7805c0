#include "signin/jobs.h"

#include <utility>

#include "velmo/framework/runtime.h"
#include "velmo/signin/record_store.h"
#include "velmo/signin/signin_env.h"
#include "velmo/signin/signin_log.h"
#include "velmo/signin/sso_client.h"
#include "velmo/text/utf8.h"

namespace velmo::signin_pages {
namespace {

using signin::SigninError;

signin::SigninContext context_for(std::filesystem::path dir) {
  return signin::SigninContext{signin::shared_vault_spec(), std::move(dir), signin::LOCK_WAIT,
                               signin::new_signin_client()};
}

// Redeems the ticket and stores the session's record. The caller holds the device lock.
JobResult redeem_and_store(signin::SigninContext& context, std::string_view ticket) {
  auto session = signin::redeem_ticket(*context.client, ticket);
  if (!session) return SigninError::from_net_error(session.error());
  auto record = signin::new_shared_record(session->user_id, session->refresh_token);
  if (!record) return SigninError::no_vault();
  // The store's error text may quote the store; only the word goes on.
  if (!signin::store_shared_record(context.vault, signin::shared_record_json(*record))) return SigninError::no_vault();
  return true;
}

JobResult logged(std::string_view verb, JobResult result) {
  std::string line(verb);
  line += ": ";
  if (result) {
    line += "shared record written";
  } else {
    line += result.error().text();
  }
  signin::signin_log(line);
  return result;
}

// Shared by mint and adopt: `first` turns the page's text into a ticket under the lock.
template <class First>
JobResult store_from_page(std::filesystem::path dir, const std::string& text, const char* blank_word,
                          First first) {
  auto context = context_for(std::move(dir));  // built first, also when the text is refused
  if (text::is_blank(text)) return SigninError::other(blank_word);
  auto lock = signin::acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return SigninError::from_lock_error();
  return first(context);  // the lock is released when this scope ends, on every path
}

}  // namespace

JobResult mint_job(std::filesystem::path dir, std::string access) {
  auto result = store_from_page(std::move(dir), access, "bad-token", [&](signin::SigninContext& context) -> JobResult {
    // The trim above is only a test: the token goes out exactly as the page sent it.
    auto ticket = signin::mint_ticket(*context.client, access);
    if (!ticket) return SigninError::from_net_error(ticket.error());
    return redeem_and_store(context, *ticket);
  });
  return logged("mint", std::move(result));
}

JobResult adopt_job(std::filesystem::path dir, std::string ticket) {
  auto result = store_from_page(std::move(dir), ticket, "bad-ticket", [&](signin::SigninContext& context) {
    return redeem_and_store(context, ticket);
  });
  return logged("adopt", std::move(result));
}

JobResult forget_job(std::filesystem::path dir) {
  auto done = [&] {
    auto context = context_for(std::move(dir));
    return signin::sign_out_everywhere(context);
  }();
  if (!done) {
    signin::signin_log(std::string("forget: ").append(done.error().text()));
    return done.error();
  }
  signin::signin_log(done->had_record ? "forget: record removed" : "forget: no record");
  return done->had_record;
}

JobResult forget_shared_signin() {
  if (!signin::shared_signin_enabled()) return false;
  auto joined = framework::spawn_blocking([dir = signin::signin_dir()]() mutable { return forget_job(std::move(dir)); }).join();
  if (!joined) return SigninError::other("worker");
  return std::move(*joined);
}

}  // namespace velmo::signin_pages
