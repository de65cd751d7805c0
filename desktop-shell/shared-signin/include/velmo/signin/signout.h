// Sign out everywhere, and SigninError: the failure of the shared sign-in operations
// that report to the page or the console, with the words in which it is reported.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "velmo/result.h"
#include "velmo/signin/signin_env.h"
#include "velmo/signin/sso_client.h"

namespace velmo::signin {

enum class SigninErrorKind { Busy, Refused, NoVault, Other };

// Its text is what page replies, job log lines and the command-line failure line show;
// it never carries a token or a credential-store or lock message.
class SigninError {
 public:
  static SigninError busy() { return SigninError(SigninErrorKind::Busy, {}); }
  static SigninError refused() { return SigninError(SigninErrorKind::Refused, {}); }
  static SigninError no_vault() { return SigninError(SigninErrorKind::NoVault, {}); }
  // `word`: a short lower-case word such as "unavailable", "bad-token".
  static SigninError other(std::string word) { return SigninError(SigninErrorKind::Other, std::move(word)); }
  // Either kind of LockError is busy.
  static SigninError from_lock_error() { return busy(); }
  static SigninError from_net_error(NetError e);

  SigninErrorKind kind() const { return kind_; }
  // "busy", "refused", "no-vault", or the word of Other.
  std::string_view text() const;

 private:
  SigninError(SigninErrorKind kind, std::string word) : kind_(kind), word_(std::move(word)) {}
  SigninErrorKind kind_;
  std::string word_;
};

// A value or a SigninError.
template <class T>
using SigninResult = velmo::Result<T, SigninError>;

struct SignoutDone {
  bool had_record;  // a valid shared record existed when the sign-out began
};

// Under the device lock: logs the stored refresh token out everywhere (its outcome is
// ignored), deletes the shared record and raises the sign-out marker above both the
// clock and its previous value. Busy when the lock is not had within context.lock_wait;
// NoVault when the store cannot be read or the record not deleted (the marker then
// stays). Failures to write the marker are ignored. Writes no diagnostic line.
// Thread: blocking; never on an async runtime worker.
SigninResult<SignoutDone> sign_out_everywhere(SigninContext& context);

// Writes "<value>\n" to dir/"signed-out-at" (created or truncated, never through a link);
// false on failure.
bool write_signed_out_at(const std::filesystem::path& dir, std::int64_t value);

}  // namespace velmo::signin
