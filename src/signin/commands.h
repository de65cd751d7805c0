// The sign-in page commands: the page reads, shares and ends the sign-in that this program
// shares with the maker's other desktop programs of the same user.
//
// Each entry takes its call by value, owns it and sends exactly one reply on every path.
// Failure replies are short words only; a token or ticket never reaches a reply or a line.
#pragma once

#include <nlohmann/json.hpp>

#include "velmo/framework/call.h"

namespace velmo::signin_pages {

// The gate refused the caller: not window "main" on the panel's own https host.
inline constexpr char kReplyNo[] = "no";
// The blocking job ended without a result.
inline constexpr char kReplyWorker[] = "worker";

// {"signed_in":<bool>}, the success reply of velmo_signin_state.
nlohmann::json signin_state_reply(bool signed_in);

// Main thread, synchronous: replies before it returns. Reads the credential store without
// the device lock.
void velmo_signin_state(framework::Call call);

// Async bodies: run on a runtime task (they block it while their job runs on the blocking
// pool, and while the gate waits for the main thread).
void velmo_signin_mint(framework::Call call);
void velmo_signin_share(framework::Call call);
void velmo_signin_forget(framework::Call call);
void velmo_signin_forget_here(framework::Call call);

}  // namespace velmo::signin_pages
