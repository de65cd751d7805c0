// The blocking jobs behind the sign-in page commands. Each builds its own sign-in context
// (a new HTTP client included), runs once, writes its one "[velmo-signin] " line and
// drops everything it built. Thread: the runtime's blocking pool (they block on the
// network, the credential store and the device lock).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "velmo/signin/signout.h"

namespace velmo::signin_pages {

// true, or the reason the page is told (SigninError's text).
using JobResult = signin::SigninResult<bool>;

// Turns the page's access token into a shared record: mint a ticket, redeem it, store the
// record, all under the device lock. The token is sent exactly as given.
JobResult mint_job(std::filesystem::path dir, std::string access);
// The same with a ticket the page already holds: redeem it, store the record.
JobResult adopt_job(std::filesystem::path dir, std::string ticket);
// Signs out everywhere; true when a shared record existed.
JobResult forget_job(std::filesystem::path dir);

// false at once when shared sign-in is off; else forget_job on the blocking pool, waited
// for ("worker" when it ends without a result). Thread: a runtime task, never the main one.
JobResult forget_shared_signin();

}  // namespace velmo::signin_pages
