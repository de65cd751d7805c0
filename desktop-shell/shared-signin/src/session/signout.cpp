#include "velmo/signin/signout.h"

#include <fcntl.h>

#include <limits>
#include <system_error>

#include "velmo/fd/fd.h"
#include "velmo/signin/record_store.h"

namespace velmo::signin {

SigninError SigninError::from_net_error(NetError e) {
  switch (e) {
    case NetError::Refused: return refused();
    case NetError::Unavailable: return other("unavailable");
    case NetError::BadReply: break;
  }
  return other("bad-reply");
}

std::string_view SigninError::text() const {
  switch (kind_) {
    case SigninErrorKind::Busy: return "busy";
    case SigninErrorKind::Refused: return "refused";
    case SigninErrorKind::NoVault: return "no-vault";
    case SigninErrorKind::Other: break;
  }
  return word_;
}

bool write_signed_out_at(const std::filesystem::path& dir, std::int64_t value) {
  fd::Fd file(::open((dir / SIGNED_OUT_AT_FILE).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return false;
  const bool wrote = fd::write_all(file.get(), std::to_string(value) + "\n").ok();
  return file.close().ok() && wrote;
}

SigninResult<SignoutDone> sign_out_everywhere(SigninContext& context) {
  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return SigninError::from_lock_error();

  auto loaded = load_shared_record(context.vault);
  if (!loaded) return SigninError::no_vault();
  const bool had_record = loaded->has_value();
  if (had_record && context.client) logout_everywhere(*context.client, (*loaded)->refresh_token);

  if (!delete_shared_record(context.vault)) return SigninError::no_vault();

  std::error_code ec;
  std::filesystem::create_directories(context.dir, ec);
  // Every write is greater than the one before, also when the clock lags a marker that
  // another machine's clock (or a future time) wrote; saturates at the largest value.
  const std::int64_t before = read_signed_out_at(context.dir);
  const std::int64_t next = before == std::numeric_limits<std::int64_t>::max() ? before : before + 1;
  write_signed_out_at(context.dir, std::max(now_ms(), next));
  lock->release();
  return SignoutDone{had_record};
}

}  // namespace velmo::signin
