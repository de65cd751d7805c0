#include "velmo/signin/handoff.h"

#include <optional>
#include <utility>

#include "velmo/signin/handoff_url.h"
#include "velmo/signin/signin_log.h"

namespace velmo::signin {

namespace {

// Steps under the device lock: load, refresh, store the rotated record, mint, build the
// address. Gives the address or the reason; the caller releases the lock afterwards.
std::variant<std::string, OwnSigninReason> under_lock(SigninContext& ctx, std::string_view panel_url) {
  auto loaded = load_shared_record(ctx.vault);
  if (!loaded) return OwnSigninReason::NoVault;
  if (!loaded->has_value()) return OwnSigninReason::NoRecord;
  const SharedRecord& record = **loaded;

  auto refreshed = refresh_session(*ctx.client, record.refresh_token);
  if (!refreshed) {
    if (refreshed.error() == NetError::Refused) {
      (void)delete_shared_record(ctx.vault);  // the token is dead either way
      return OwnSigninReason::Refused;
    }
    return OwnSigninReason::Offline;
  }

  auto rotated = new_shared_record(record.user_id, refreshed->refresh_token);
  if (!rotated) return OwnSigninReason::NoVault;
  // The old refresh token is spent: the new one is stored before anything else can fail.
  if (!store_shared_record(ctx.vault, shared_record_json(*rotated))) return OwnSigninReason::NoVault;

  std::string access_token = std::move(refreshed->token);
  auto ticket = mint_ticket(*ctx.client, access_token);
  access_token.clear();
  if (!ticket) {
    if (ticket.error() == NetError::Refused) {
      (void)delete_shared_record(ctx.vault);
      return OwnSigninReason::Refused;
    }
    return OwnSigninReason::Offline;
  }
  return handoff_url(*ticket, safe_next_path(panel_url));
}

}  // namespace

HandoffOutcome start_handoff_with(SigninContext ctx, std::string_view panel_url) {
  // A sign-out from before this start must not be acted on later: accept it now,
  // whatever happens next.
  SIGNED_OUT_BASELINE.exchange(read_signed_out_at(ctx.dir));

  std::variant<std::string, OwnSigninReason> result = OwnSigninReason::Busy;
  if (auto lock = acquire_device_lock(ctx.dir, ctx.lock_wait)) {
    result = under_lock(ctx, panel_url);
    lock->release();
  }

  if (auto* address = std::get_if<std::string>(&result)) {
    signin_log("start: shared session \u2192 ticket hand-off");
    return Handoff{std::move(*address)};
  }
  const OwnSigninReason reason = std::get<OwnSigninReason>(result);
  std::string message = "start: own sign-in (";
  message += own_signin_reason_text(reason);
  message += ")";
  signin_log(message);
  return OwnSignin{reason};
}

HandoffOutcome start_handoff(std::string_view panel_url) {
  return start_handoff_with(make_signin_context(), panel_url);
}

}  // namespace velmo::signin
