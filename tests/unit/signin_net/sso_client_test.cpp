// The single-sign-on client against the emulated host over real TLS on loopback.
#include "velmo/signin/sso_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace velmo::signin {
namespace {

using signin_test::Host;
using signin_test::json;
using signin_test::raw_reply;
using signin_test::reply;

constexpr char kRefresh[] = "/api/auth/refresh";
constexpr char kTicket[] = "/api/sso/ticket";
constexpr char kRedeem[] = "/api/sso/client-session";
constexpr char kLogout[] = "/api/auth/logout";

// The proxy variables are cleared before the client is made, so that its requests go straight to
// the loopback port. The test CA has to be passed in, since the system store alone does not accept
// the host's certificate.
std::unique_ptr<SigninClient> client_for(const Host& host) {
  signin_test::no_proxies();
  return new_signin_client_at(host.origin(), signin_test::certs().ca);
}

// Bodies that the three calls accept as they stand. The ticket is exactly 16 characters, the
// shortest length that TicketLength sees accepted, so cutting one character would turn good cases
// into BadReply.
const json kGoodRefresh = {{"token", "access-1"}, {"refreshToken", "refresh-2"}};
const json kGoodTicket = {{"ticket", "0123456789abcdef"}};
const json kGoodSession = {{"user", {{"id", "u1"}}}, {"token", "access-1"}, {"refreshToken", "refresh-2"}};

// One call of each kind that reads a reply, reduced to its error (or none).
struct Call {
  const char* name;
  const char* path;
  json good;
  // One run sends one request and uses up one queued reply, so a test must script as many replies
  // as it makes runs.
  std::function<std::optional<NetError>(SigninClient&)> run;
};

// Makes success comparable too: nullopt stands for "no error", so a table can hold good and bad
// outcomes in one column and check both with the same EXPECT_EQ.
template <class T>
std::optional<NetError> error_of(const NetResult<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

const std::vector<Call>& calls() {
  static const std::vector<Call> all = {
      {"refresh", kRefresh, kGoodRefresh, [](SigninClient& c) { return error_of(refresh_session(c, "rt")); }},
      {"mint", kTicket, kGoodTicket, [](SigninClient& c) { return error_of(mint_ticket(c, "at")); }},
      {"redeem", kRedeem, kGoodSession, [](SigninClient& c) { return error_of(redeem_ticket(c, "tk")); }},
  };
  return all;
}

// The body is acceptable under every status here, so the status alone decides the outcome. Of the
// codes outside 2xx, 401 and 403 mean Refused; the others in the table, the 302 redirect included,
// mean Unavailable.
TEST(SigninClient, StatusClasses) {
  struct Case {
    int status;
    std::optional<NetError> want;
  };
  const Case cases[] = {{200, std::nullopt},         {201, std::nullopt},         {401, NetError::Refused},
                        {403, NetError::Refused},    {400, NetError::Unavailable}, {402, NetError::Unavailable},
                        {404, NetError::Unavailable}, {500, NetError::Unavailable}, {302, NetError::Unavailable}};
  for (const auto& call : calls()) {
    // Replies are queued in table order and the calls below walk the same table, so the n-th call
    // meets the n-th status. Reordering one loop without the other would pair calls with the wrong
    // expectation.
    json replies = json::array();
    for (const auto& c : cases) replies.push_back(reply(c.status, call.good));
    auto host = Host::start({{call.path, replies}});
    // Host::start gives null when the child does not start or is not ready in time; the assertion
    // ends the test before the pointer is dereferenced.
    ASSERT_TRUE(host);
    auto client = client_for(*host);
    for (const auto& c : cases) EXPECT_EQ(call.run(*client), c.want) << call.name << " " << c.status;
  }
}

TEST(SigninClient, BodiesThatAreNotReplies) {
  // All go out with status 200, so BadReply can only come from the body. The last three are valid
  // JSON but not objects, which shows that parsing alone is not enough.
  const json bodies = json::array({raw_reply(200, ""), raw_reply(200, "not json"), raw_reply(200, "{\"token\":"),
                                   reply(200, json::array({1, 2})), reply(200, nullptr), reply(200, "text")});
  for (const auto& call : calls()) {
    auto host = Host::start({{call.path, bodies}});
    ASSERT_TRUE(host);
    auto client = client_for(*host);
    for (const auto& b : bodies) EXPECT_EQ(call.run(*client), NetError::BadReply) << call.name << " " << b.dump();
  }
}

// The body is read whole, through its length, and only up to the size and depth limits.
TEST(SigninClient, ReplyLimits) {
  const std::string good = kGoodRefresh.dump();
  // Leading blanks leave the JSON valid, so length is the one thing that differs from a good
  // reply. The size must be at least good.size(), because the unsigned subtraction would wrap
  // below that.
  auto padded = [&](std::size_t size) { return std::string(size - good.size(), ' ') + good; };
  // The object takes one level and the arrays under "x" the rest: nested(3) holds [[]], two arrays
  // inside the object. The extra field "x" is itself no reason for refusal, as the case at the
  // limit shows.
  auto nested = [&](int depth) {  // the reply object is the first level
    return "{\"token\":\"a\",\"refreshToken\":\"r\",\"x\":" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  // Both limits are inclusive: a body of kMaxReplyBytes passes and one byte more fails, and
  // likewise for one level of depth. The NUL cases give explicit lengths, since a plain literal
  // would end at the NUL. A reader that stopped there would take the first of them for a complete,
  // good reply.
  const struct {
    const char* what;
    std::string body;
    std::optional<NetError> want;
  } cases[] = {
      {"at the size limit", padded(kMaxReplyBytes), std::nullopt},
      {"past the size limit", padded(kMaxReplyBytes + 1), NetError::BadReply},
      {"at the depth limit", nested(kMaxReplyDepth), std::nullopt},
      {"past the depth limit", nested(kMaxReplyDepth + 1), NetError::BadReply},
      {"NUL after a reply", good + std::string("\0{garbage", 9), NetError::BadReply},
      {"NUL between tokens", "{\"token\":\"a\",\"refreshToken\":\"r\"" + std::string("\0}", 2), NetError::BadReply},
      {"NUL inside a string", "{\"token\":\"a" + std::string("\0", 1) + "\",\"refreshToken\":\"r\"}",
       NetError::BadReply},
  };
  json replies = json::array();
  // The bodies go as text, not as JSON values, so that blanks and NULs reach the client unchanged.
  // In the script file itself, dump() writes a NUL as an escape.
  for (const auto& c : cases) replies.push_back(raw_reply(200, c.body));
  auto host = Host::start({{kRefresh, replies}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  for (const auto& c : cases) EXPECT_EQ(error_of(refresh_session(*client, "rt")), c.want) << c.what;
}

TEST(SigninClient, RefreshFields) {
  const json bodies[] = {
      {{"refreshToken", "r"}},                         // no token
      {{"token", "a"}},                                // no refreshToken
      {{"token", 1}, {"refreshToken", "r"}},           // mistyped
      {{"token", "a"}, {"refreshToken", nullptr}},     // mistyped
      {{"token", ""}, {"refreshToken", ""}},           // empty strings pass: record rules come later
  };
  json replies = json::array();
  for (const auto& b : bodies) replies.push_back(reply(200, b));
  auto host = Host::start({{kRefresh, replies}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  // The bound matches the four bad bodies at the head of the table; the fifth reply is left for
  // the call after the loop. A new bad body needs a higher bound and a place before the last
  // entry.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(error_of(refresh_session(*client, "rt")), NetError::BadReply) << i;
  auto ok = refresh_session(*client, "rt");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->token, "");
  EXPECT_EQ(ok->refresh_token, "");
}

TEST(SigninClient, TicketLength) {
  // The four replies answer the four calls below in order: 15 characters is too short, 16 is
  // enough, a 19-digit number has the length but is not a string, and a long string under another
  // key does not count.
  auto host = Host::start({{kTicket, {reply(200, {{"ticket", std::string(15, 't')}}),
                                      reply(200, {{"ticket", std::string(16, 't')}}),
                                      reply(200, {{"ticket", 1234567890123456789}}),
                                      reply(200, {{"other", std::string(20, 't')}})}}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  EXPECT_EQ(error_of(mint_ticket(*client, "at")), NetError::BadReply);
  auto ok = mint_ticket(*client, "at");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, std::string(16, 't'));
  EXPECT_EQ(error_of(mint_ticket(*client, "at")), NetError::BadReply);
  EXPECT_EQ(error_of(mint_ticket(*client, "at")), NetError::BadReply);
}

TEST(SigninClient, RedeemFields) {
  // The user id has to be a non-empty string inside an object, while the two tokens need only be
  // present and be strings. Each entry breaks one of these rules and keeps the other fields good.
  const json bad[] = {
      {{"user", {{"id", ""}}}, {"token", "a"}, {"refreshToken", "r"}},
      {{"user", {{"id", 7}}}, {"token", "a"}, {"refreshToken", "r"}},
      {{"user", "u1"}, {"token", "a"}, {"refreshToken", "r"}},
      {{"token", "a"}, {"refreshToken", "r"}},
      {{"user", {{"id", "u1"}}}, {"refreshToken", "r"}},
      {{"user", {{"id", "u1"}}}, {"token", "a"}, {"refreshToken", false}},
  };
  json replies = json::array();
  for (const auto& b : bad) replies.push_back(reply(200, b));
  // Queued last, for the call after the loop. The unknown "name" is ignored, and empty tokens pass
  // here although an empty id does not.
  replies.push_back(reply(200, {{"user", {{"id", "u1"}, {"name", "x"}}}, {"token", ""}, {"refreshToken", ""}}));
  auto host = Host::start({{kRedeem, replies}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  for (const auto& b : bad) EXPECT_EQ(error_of(redeem_ticket(*client, "tk")), NetError::BadReply) << b.dump();
  auto ok = redeem_ticket(*client, "tk");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->user_id, "u1");
  EXPECT_EQ(ok->token, "");
  EXPECT_EQ(ok->refresh_token, "");
}

// What reaches the host: paths, exact compact bodies with sorted keys, and headers.
TEST(SigninClient, RequestsAsReceived) {
  auto host = Host::start({{kRefresh, {reply(200, kGoodRefresh)}},
                           {kTicket, {reply(200, kGoodTicket)}},
                           {kRedeem, {reply(200, kGoodSession)}},
                           {kLogout, {reply(200, json::object())}}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  const std::string long_token(2000, 'r');  // past the size where a client would wait for 100-continue
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(refresh_session(*client, long_token));
  EXPECT_TRUE(mint_ticket(*client, "acc\tess"));  // a tab is a legal header character
  EXPECT_TRUE(redeem_ticket(*client, "tk/+= \"\\"));
  logout_everywhere(*client, "rt-1");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the client writes no diagnostics";

  const auto reqs = host->requests();
  // Must stop the test on a mismatch, because the loop below indexes the four-entry table by
  // request number.
  ASSERT_EQ(reqs.size(), 4u);
  // Listed in the order of the calls above. Bodies are compared as text, so added blanks or
  // another key order would fail: "everywhere" comes before "refreshToken". In the ticket, the
  // quote and backslash are escaped but the slash is not.
  const std::pair<const char*, std::string> want[] = {
      {kRefresh, "{\"refreshToken\":\"" + long_token + "\"}"},
      {kTicket, "{\"panel\":\"pavo-desktop\"}"},
      {kRedeem, "{\"ticket\":\"tk/+= \\\"\\\\\"}"},
      {kLogout, "{\"everywhere\":true,\"refreshToken\":\"rt-1\"}"},
  };
  for (size_t i = 0; i < reqs.size(); ++i) {
    const auto& r = reqs[i];
    const auto& h = r["headers"];
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], want[i].first);
    EXPECT_EQ(r["body"], want[i].second);
    EXPECT_EQ(h.value("user-agent", ""), "VelmoDesktop-Signin/0.1.0");
    EXPECT_EQ(h.value("content-type", ""), "application/json");
    EXPECT_FALSE(h.contains("expect")) << want[i].first;
    // The access token travels in a header, on the ticket request alone; refresh tokens and
    // tickets travel in the body.
    if (std::string(want[i].first) == kTicket) {
      EXPECT_EQ(h.value("authorization", ""), "Bearer acc\tess");
    } else {
      EXPECT_FALSE(h.contains("authorization")) << want[i].first;
    }
  }
}

// A token that a header cannot carry is never sent.
TEST(SigninClient, UnformableAuthorization) {
  // A good reply is waiting, so a request that did get out would succeed and show up as a failed
  // expectation.
  auto host = Host::start({{kTicket, {reply(200, kGoodTicket)}}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  // CR LF would end the header and begin another one. The last value needs its length of 3, or it
  // would be cut to "a" and be a sendable token.
  for (std::string bad : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\x7f"),
                          std::string("a\0b", 3)}) {
    EXPECT_EQ(error_of(mint_ticket(*client, bad)), NetError::Unavailable);
  }
  EXPECT_TRUE(host->requests().empty());
  // Invalid UTF-8 cannot become a JSON body either.
  EXPECT_EQ(error_of(refresh_session(*client, "\xff\xfe")), NetError::Unavailable);
  // The error alone would not prove that nothing was sent, since this host has no reply scripted
  // for the refresh path. The empty log does.
  EXPECT_TRUE(host->requests().empty());
}

TEST(SigninClient, UntrustedCertificateIsUnavailable) {
  // The reply is good, so the certificate is the one thing that can make this call fail.
  auto host = Host::start({{kRefresh, {reply(200, kGoodRefresh)}}});
  ASSERT_TRUE(host);
  auto client = new_signin_client_at(host->origin(), std::nullopt);  // the system store only
  EXPECT_EQ(error_of(refresh_session(*client, "rt")), NetError::Unavailable);
}

TEST(SigninClient, NothingListening) {
  int port = 0;
  {
    // The host is started just to learn a port number. Its destructor kills the child and waits
    // for it, so the port is closed before the client is made.
    auto host = Host::start(json::object());
    ASSERT_TRUE(host);
    port = host->port();
  }  // stopped: the port is closed now
  auto client = new_signin_client_at("https://127.0.0.1:" + std::to_string(port), std::nullopt);
  EXPECT_EQ(error_of(refresh_session(*client, "rt")), NetError::Unavailable);
  logout_everywhere(*client, "rt");  // swallowed
}

double seconds_of(const std::function<void()>& f) {
  // The steady clock keeps the measurement free of changes to the system time.
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// No reply head within 8 s of the start.
TEST(SigninClient, SilentHostTimesOut) {
  auto host = Host::start({{kRefresh, {json{{"hang", true}}}}, {kLogout, {json{{"hang", true}}}}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  std::optional<NetError> got;
  const double took = seconds_of([&] { got = error_of(refresh_session(*client, "rt")); });
  EXPECT_EQ(got, NetError::Unavailable);
  // The lower bound rules out a failure for some quicker reason, such as a refused connection; the
  // upper one allows 3 s on top of the 8 s deadline.
  EXPECT_GT(took, 7.5);
  EXPECT_LT(took, 11.0);
  const double logout_took = seconds_of([&] { logout_everywhere(*client, "rt"); });
  EXPECT_LT(logout_took, 11.0);
}

// The body's deadline counts from the start of its read: a head after 5 s and a body that
// never comes fail after about 5 + 8 s, as a bad reply.
TEST(SigninClient, SlowBodyHasItsOwnDeadline) {
  // One deadline shared by head and body would end the call at about 8 s, below the lower bound of
  // 12.5 s. With separate ones it ends near 13 s.
  auto host = Host::start({{kTicket, {json{{"status", 200}, {"head_delay", 5}, {"body_hang", true}, {"json", kGoodTicket}}}}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  std::optional<NetError> got;
  const double took = seconds_of([&] { got = error_of(mint_ticket(*client, "at")); });
  // The 200 head has already arrived, so the missing body makes this a bad reply; in
  // SilentHostTimesOut, where no head comes, the same wait ends as Unavailable.
  EXPECT_EQ(got, NetError::BadReply);
  EXPECT_GT(took, 12.5);
  EXPECT_LT(took, 16.0);
}

// A non-2xx head is decided at once: its body is never waited for.
TEST(SigninClient, ErrorStatusDoesNotReadBody) {
  auto host = Host::start({{kRefresh, {json{{"status", 500}, {"body_hang", true}, {"body", "x"}}}}});
  ASSERT_TRUE(host);
  auto client = client_for(*host);
  std::optional<NetError> got;
  const double took = seconds_of([&] { got = error_of(refresh_session(*client, "rt")); });
  EXPECT_EQ(got, NetError::Unavailable);
  // Waiting for the hanging body would run into its 8 s deadline, so staying under 5 s shows that
  // the status settled the call.
  EXPECT_LT(took, 5.0);
}

}  // namespace
}  // namespace velmo::signin
