#include "velmo/signin/sso_client.h"
#include "velmo/fatal.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include <nlohmann/json.hpp>

namespace velmo::signin {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Which configuration a client was built with.
enum class Tuning { Signin, PlainDefaults };

constexpr std::chrono::milliseconds kPlainTimeout{30000};

}  // namespace

struct SigninClient::State {
  CurlHandle handle;
  Tuning tuning;
  std::string origin;
  std::optional<std::filesystem::path> ca_bundle;
};

SigninClient::SigninClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
SigninClient::~SigninClient() = default;

namespace {

// Options that every request of a client carries. False when libcurl refuses one of them.
bool apply_base_options(CURL* h, Tuning tuning, const std::optional<std::filesystem::path>& ca) {
  bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // A proxy's CONNECT reply must not be taken for the platform's reply head.
  ok = ok && curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  if (ca) ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO, ca->c_str()) == CURLE_OK;
  if (tuning == Tuning::Signin) {
    ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(CONNECT_TIMEOUT.count())) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(SIGNIN_USER_AGENT).c_str()) == CURLE_OK;
  } else {
    ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(kPlainTimeout.count())) == CURLE_OK;
  }
  return ok;
}

[[noreturn]] void fatal_no_client() {
  velmo::fatal_stop("failed to build the HTTP client", curl_easy_strerror(CURLE_FAILED_INIT));
}

std::unique_ptr<SigninClient> build_client(std::string origin, std::optional<std::filesystem::path> ca) {
  init_curl_once();
  for (Tuning tuning : {Tuning::Signin, Tuning::PlainDefaults}) {
    CurlHandle h{curl_easy_init()};
    if (h && apply_base_options(h.get(), tuning, ca)) {
      auto state = std::make_unique<SigninClient::State>(
          SigninClient::State{std::move(h), tuning, std::move(origin), std::move(ca)});
      return std::make_unique<SigninClient>(std::move(state));
    }
  }
  fatal_no_client();
}

// State shared with libcurl's callbacks during one exchange.
struct Exchange {
  bool head_done = false;  // the final reply head has arrived
  long status = 0;
  Clock::time_point head_deadline = Clock::time_point::max();
  Clock::time_point body_deadline = Clock::time_point::max();
  std::chrono::milliseconds body_limit{0};  // 0: no deadline of our own
  std::string body;
  CURL* handle = nullptr;
  bool stop_after_head = false;  // logout: the head ends the exchange, whatever it says
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // Only the blank line that ends the first final head matters (not a trailer's).
  if (ex->head_done || (line != "\r\n" && line != "\n")) return n;
  long code = 0;
  curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return n;  // an interim head; the final one follows
  ex->head_done = true;
  ex->status = code;
  if (ex->body_limit.count() > 0) ex->body_deadline = Clock::now() + ex->body_limit;
  // Any status outside 2xx is decided by its head alone, so its body is never read.
  if (ex->stop_after_head || code < 200 || code > 299) return 0;
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  if (n > kMaxReplyBytes - ex->body.size()) return 0;  // past the limit: the read fails here
  try {
    ex->body.append(data, n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return n;
}

// The two deadlines: the head within REQUEST_TIMEOUT of the start, the body within
// REQUEST_TIMEOUT of the end of the head (where its read begins).
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  const auto now = Clock::now();
  if (!ex->head_done) return now >= ex->head_deadline ? 1 : 0;
  return now >= ex->body_deadline ? 1 : 0;
}

// A header value may carry tab but no other control character.
bool header_value_ok(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Sends one POST to origin + path. authorization, when given, is the full header value. No
// head is read when the request cannot be formed or sent, or no head came in time.
ReplyRead post(SigninClient::State& client, std::string_view path, const json& body_value,
          const std::optional<std::string>& authorization, bool stop_after_head) {
  ReplyRead out;
  std::string body;
  try {
    body = body_value.dump();  // compact; objects are sorted maps
  } catch (const json::exception&) {
    return out;  // text that JSON cannot carry (invalid UTF-8): the request cannot be formed
  }
  if (authorization && !header_value_ok(*authorization)) return out;

  CURL* h = client.handle.get();
  curl_easy_reset(h);  // drops the last call's options; keeps the connection cache
  if (!apply_base_options(h, client.tuning, client.ca_bundle)) return out;

  Slist headers;
  auto add = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    headers.release();
    headers.reset(next);
    return true;
  };
  // "Expect:" keeps a long token's body from waiting on a 100-continue round trip.
  if (!add("Content-Type: application/json") || !add("Expect:")) return out;
  if (authorization && !add("Authorization: " + *authorization)) return out;

  Exchange ex;
  ex.handle = h;
  ex.stop_after_head = stop_after_head;
  if (client.tuning == Tuning::Signin) {
    ex.head_deadline = Clock::now() + REQUEST_TIMEOUT;
    ex.body_limit = REQUEST_TIMEOUT;
  }

  const std::string url = client.origin + std::string(path);
  bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (!ok) {
    curl_easy_reset(h);
    return out;
  }

  // A read failure, the body's deadline or its size limit ends the transfer early.
  out.body_complete = curl_easy_perform(h) == CURLE_OK;
  // Nothing of this call (the header list with its token among it) may outlive it.
  curl_easy_reset(h);
  out.head = ex.head_done;
  out.status = ex.status;
  out.body = std::move(ex.body);
  return out;
}

// Classifies a reply and reads its body as one JSON value of any type.
NetResult<json> read_json_reply(ReplyRead&& reply) {
  if (!reply.head) return NetError::Unavailable;
  if (reply.status == 401 || reply.status == 403) return NetError::Refused;
  if (reply.status < 200 || reply.status > 299) return NetError::Unavailable;
  if (!reply.body_complete) return NetError::BadReply;  // body unreadable, too slow or too long
  // JSON text holds no NUL byte, and the reader would take one for the end of the text.
  if (reply.body.find('\0') != std::string::npos) return NetError::BadReply;
  bool too_deep = false;
  const json::parser_callback_t depth_check = [&too_deep](int depth, json::parse_event_t event, json&) {
    if (event != json::parse_event_t::object_start && event != json::parse_event_t::array_start) return true;
    if (depth < kMaxReplyDepth) return true;  // depth: the containers around this one
    too_deep = true;
    return false;  // drops the deep part at once; the reply is refused below anyway
  };
  json value = json::parse(reply.body, depth_check, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded()) return NetError::BadReply;
  return value;
}

// A member of an object as a string; null when absent, of another type, or j is no object.
const std::string* string_field(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::unique_ptr<SigninClient> new_signin_client() {
  return build_client(std::string(SIGNIN_ORIGIN), std::nullopt);
}

std::unique_ptr<SigninClient> new_signin_client_at(std::string origin, std::optional<std::filesystem::path> ca_bundle) {
  return build_client(std::move(origin), std::move(ca_bundle));
}

NetResult<RefreshedTokens> refresh_reply(ReplyRead read) {
  auto reply = read_json_reply(std::move(read));
  if (!reply) return reply.error();
  const std::string* token = string_field(*reply, "token");
  if (token == nullptr) return NetError::BadReply;
  const std::string* refresh = string_field(*reply, "refreshToken");
  if (refresh == nullptr) return NetError::BadReply;
  return RefreshedTokens{*token, *refresh};
}

NetResult<std::string> ticket_reply(ReplyRead read) {
  auto reply = read_json_reply(std::move(read));
  if (!reply) return reply.error();
  const std::string* ticket = string_field(*reply, "ticket");
  if (ticket == nullptr || ticket->size() < TICKET_MIN_LEN) return NetError::BadReply;
  return *ticket;
}

NetResult<ClientSession> session_reply(ReplyRead read) {
  auto reply = read_json_reply(std::move(read));
  if (!reply) return reply.error();
  auto user = reply->find("user");
  if (user == reply->end()) return NetError::BadReply;
  const std::string* user_id = string_field(*user, "id");
  if (user_id == nullptr || user_id->empty()) return NetError::BadReply;
  const std::string* token = string_field(*reply, "token");
  if (token == nullptr) return NetError::BadReply;
  const std::string* refresh = string_field(*reply, "refreshToken");
  if (refresh == nullptr) return NetError::BadReply;
  return ClientSession{*user_id, *token, *refresh};
}

NetResult<RefreshedTokens> refresh_session(SigninClient& client, std::string_view refresh_token) {
  json body = json::object();
  body["refreshToken"] = std::string(refresh_token);
  return refresh_reply(post(client.state(), "/api/auth/refresh", body, std::nullopt, false));
}

NetResult<std::string> mint_ticket(SigninClient& client, std::string_view access_token) {
  json body = json::object();
  body["panel"] = std::string(PANEL_ID);
  std::string authorization = "Bearer ";
  authorization += access_token;
  return ticket_reply(post(client.state(), "/api/sso/ticket", body, authorization, false));
}

NetResult<ClientSession> redeem_ticket(SigninClient& client, std::string_view ticket) {
  json body = json::object();
  body["ticket"] = std::string(ticket);
  return session_reply(post(client.state(), "/api/sso/client-session", body, std::nullopt, false));
}

SigninContext make_signin_context() {
  return SigninContext{shared_vault_spec(), signin_dir(), LOCK_WAIT, new_signin_client()};
}

void logout_everywhere(SigninClient& client, std::string_view refresh_token) {
  json body = json::object();
  body["everywhere"] = true;
  body["refreshToken"] = std::string(refresh_token);
  (void)post(client.state(), "/api/auth/logout", body, std::nullopt, /*stop_after_head=*/true);
}

}  // namespace velmo::signin
