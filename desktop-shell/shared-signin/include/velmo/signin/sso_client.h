// The single-sign-on client: four calls to the account endpoints of the application host.
//
// Contract: the client keeps nothing between calls, takes no lock and stores nothing. Tokens
// and tickets pass through at run time only and never reach a log, an error or a reply.
// Every call blocks its thread (connect within 4 s, reply head within 8 s of the start,
// body within 8 s of the start of its read) and never retries. No call writes a diagnostic.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmo/result.h"
#include "velmo/settings.h"
#include "velmo/signin/record_store.h"
#include "velmo/signin/signin_env.h"

namespace velmo::signin {

namespace detail {
constexpr std::string_view kOriginScheme = "https://";
constexpr std::string_view kOriginHost = velmo::settings::kAppHost;
constexpr auto make_origin() {
  std::array<char, kOriginScheme.size() + kOriginHost.size()> out{};
  std::size_t i = 0;
  for (char c : kOriginScheme) out[i++] = c;
  for (char c : kOriginHost) out[i++] = c;
  return out;
}
inline constexpr auto kOriginText = make_origin();
}  // namespace detail

// The application host's origin: scheme and host, no trailing "/".
inline constexpr std::string_view SIGNIN_ORIGIN{detail::kOriginText.data(), detail::kOriginText.size()};
inline constexpr std::string_view SIGNIN_USER_AGENT = "VelmoDesktop-Signin/0.1.0";
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{4000};
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT{8000};
inline constexpr std::string_view PANEL_ID = "pavo-desktop";
inline constexpr std::size_t TICKET_MIN_LEN = 16;
// The account replies are small JSON: a longer or deeper body is a bad reply, cut off as
// soon as it passes the limit. The depth counts the reply's own object or array as 1.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
inline constexpr int kMaxReplyDepth = 64;

// Why a call failed. Carries no text on purpose: callers map it to their own outcome words.
enum class NetError { Refused, Unavailable, BadReply };

// A value or a NetError.
template <class T>
using NetResult = velmo::Result<T, NetError>;

// Owns one libcurl easy handle. Used by one thread at a time; several clients may live at once.
// Made only by new_signin_client / new_signin_client_at.
class SigninClient {
 public:
  struct State;
  explicit SigninClient(std::unique_ptr<State> state);
  SigninClient(const SigninClient&) = delete;
  SigninClient& operator=(const SigninClient&) = delete;
  ~SigninClient();
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// The client of the product: SIGNIN_ORIGIN, the system's CA store, proxies from the environment.
// Stops the process with one line on stderr when no client can be built at all.
std::unique_ptr<SigninClient> new_signin_client();

// The same client aimed at another origin (scheme and host[:port], no trailing "/"), trusting
// the CA bundle at ca_bundle when given in place of the system store. For loopback tests.
std::unique_ptr<SigninClient> new_signin_client_at(std::string origin,
                                                   std::optional<std::filesystem::path> ca_bundle);

struct RefreshedTokens {
  std::string token;          // the new access token
  std::string refresh_token;  // the new refresh token
};

struct ClientSession {
  std::string user_id;
  std::string token;  // unused by this program's callers; dropped
  std::string refresh_token;
};

// What the transport read of one reply: whether a final head came in time, its status,
// whether the body was read whole within its deadline and size, and the body.
struct ReplyRead {
  bool head = false;
  long status = 0;
  bool body_complete = false;
  std::string body;
};

// How refresh_session, mint_ticket and redeem_ticket judge what was read.
NetResult<RefreshedTokens> refresh_reply(ReplyRead read);
NetResult<std::string> ticket_reply(ReplyRead read);
NetResult<ClientSession> session_reply(ReplyRead read);

// POST /api/auth/refresh {"refreshToken"}.
NetResult<RefreshedTokens> refresh_session(SigninClient& client, std::string_view refresh_token);
// POST /api/sso/ticket {"panel"} with "Authorization: Bearer <token>"; a ticket of at least
// TICKET_MIN_LEN bytes.
NetResult<std::string> mint_ticket(SigninClient& client, std::string_view access_token);
// POST /api/sso/client-session {"ticket"}.
NetResult<ClientSession> redeem_ticket(SigninClient& client, std::string_view ticket);
// POST /api/auth/logout {"everywhere":true,"refreshToken"}; every failure is swallowed.
void logout_everywhere(SigninClient& client, std::string_view refresh_token);

// What every shared sign-in operation is given. Built anew for each operation, owned by
// its builder, used by one thread at a time and never shared; dropping it ends its client.
struct SigninContext {
  VaultSpec vault;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_wait;
  std::unique_ptr<SigninClient> client;
};

// vault = shared_vault_spec(), dir = signin_dir(), lock_wait = LOCK_WAIT, client = new_signin_client().
SigninContext make_signin_context();

}  // namespace velmo::signin
