// The hand-off address: the page at SIGNIN_ORIGIN + "/api/sso/session" takes a one-time
// ticket and the path on the panel's site to go on to. Pure text functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmo::signin {

// SIGNIN_ORIGIN + "/api/sso/session?ticket=" + percent_encode(ticket) + "&next=" + percent_encode(next_path).
// The result holds the ticket: it must never be logged.
std::string handoff_url(std::string_view ticket, std::string_view next_path);

// Every byte outside A-Z a-z 0-9 - . _ ~ becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

// Reduces an address to a path on the same site, beginning with "/" and never with "//", so
// that the hand-off can never send the page to another host.
std::string safe_next_path(std::string_view address);

}  // namespace velmo::signin
