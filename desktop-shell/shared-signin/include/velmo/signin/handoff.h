// The start-up hand-off: turns the shared record into a one-time ticket address for the
// main window, or says why the page must sign in by itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "velmo/signin/signed_out_baseline.h"
#include "velmo/signin/sso_client.h"

namespace velmo::signin {

enum class OwnSigninReason : std::uint8_t { NoRecord, Refused, Offline, Busy, NoVault };

// Indexed by OwnSigninReason.
inline constexpr std::array<std::string_view, 5> OWN_SIGNIN_REASON_TEXTS = {"no-record", "refused", "offline",
                                                                             "busy", "no-vault"};
constexpr std::string_view own_signin_reason_text(OwnSigninReason reason) {
  return OWN_SIGNIN_REASON_TEXTS[static_cast<std::size_t>(reason)];
}

// The main window starts at `address` (it holds the ticket: never log it).
struct Handoff {
  std::string address;
};
// The main window starts at the panel address; the page signs in by itself.
struct OwnSignin {
  OwnSigninReason reason;
};
using HandoffOutcome = std::variant<Handoff, OwnSignin>;

// Main thread, once, inside the setup, only when shared sign-in is on. Sets
// SIGNED_OUT_BASELINE from the sign-out marker, then under the device lock refreshes the
// shared record, stores the rotated record and mints a ticket. Writes exactly one
// "[velmo-signin] start: ..." line; never fails. Blocks for up to the lock wait plus the
// client's timeouts of two calls.
HandoffOutcome start_handoff(std::string_view panel_url);

// The same steps with a context that the caller built.
HandoffOutcome start_handoff_with(SigninContext ctx, std::string_view panel_url);

}  // namespace velmo::signin
