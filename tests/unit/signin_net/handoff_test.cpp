// The start-up hand-off end to end: the real client against the emulated host on
// app.velmo.io:443, the real Secret Service and a fresh sign-in folder. Runs under
// tests/support/sandbox.sh (private network, mount and D-Bus namespaces).
#include "velmo/signin/handoff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "velmo/platform/credstore.h"
#include "velmo/signin/record_store.h"

namespace velmo::signin {
namespace {

using signin_test::Host;
using signin_test::json;
using signin_test::reply;
using signin_test::TempDir;

constexpr char kPanel[] = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2";
// Both tokens are 19 characters long. The table below has cases where a token of 15 is refused, so
// shortening these would change what the tests reach.
constexpr char kOldRefresh[] = "rt-old-0123456789AB";
constexpr char kNewRefresh[] = "rt-new-0123456789CD";
constexpr char kAccess[] = "at-fresh-5555abc";
constexpr char kTicket[] = "tk-0123456789abcdef";
// Written to the signed-out-at file before each start and expected back in SIGNED_OUT_BASELINE
// afterwards.
constexpr std::int64_t kMarker = 1700000000123;

// None of these texts may show up in what a start prints. The last one is the refresh token of 15
// characters that two of the cases use.
const std::vector<std::string> kSecrets = {kOldRefresh, kNewRefresh, kAccess, kTicket, "abcdefghijklmno"};

// Reads the credential straight from the store, so the check does not lean on the sign-in code's
// own reading. No entry and no password both give nothing.
std::optional<std::string> stored_text() {
  const VaultSpec vault = shared_vault_spec();
  auto entry = velmo::credstore::Entry::open(vault.service, vault.account);
  if (!entry) return std::nullopt;
  auto text = entry->get_password();
  if (!text) return std::nullopt;
  return *text;
}

// The text comes from the same functions that the sign-in code offers for its records, so it keeps
// their rules; a refused token would give empty text.
std::string record_text(const char* refresh) {
  auto rec = new_shared_record("u1", refresh);
  return rec ? shared_record_json(*rec) : std::string();
}

// What must be in the credential store afterwards. Absent and Deleted are checked alike and differ
// only in whether a record was there before. Unchanged compares the whole text, Rotated the user,
// the new refresh token and the time.
enum class After { Absent, Unchanged, Deleted, Rotated };

struct Case {
  const char* name;
  std::optional<std::string> stored;  // credential text before the start
  json script;                        // the host's replies
  const char* panel;
  std::optional<OwnSigninReason> reason;  // none: a hand-off
  std::string next_encoded;               // for a hand-off
  After after;
  std::vector<std::string> paths;  // requests the host saw
};

// GoogleTest finds this function by the argument's type and prints the case's name in a failure
// message instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Answers the refresh alone; a case that gets as far as the ticket adds that reply through
// with_ticket.
const json kRefreshOk = {{"/api/auth/refresh", {reply(200, {{"token", kAccess}, {"refreshToken", kNewRefresh}})}}};

// script is a copy, so kRefreshOk stays as it is for the other cases. The script maps each path to
// a list of replies, hence the array around a single one.
json with_ticket(json script, json ticket_reply) {
  script["/api/sso/ticket"] = json::array({std::move(ticket_reply)});
  return script;
}

const char kRefreshPath[] = "/api/auth/refresh";
const char kTicketPath[] = "/api/sso/ticket";

// The cases show how far a start gets. Without a usable record no request goes out. A 401 or 403
// deletes the record, while a 500 or an incomplete reply keeps it. A new refresh token of 15
// characters cannot be stored, so the old record stays and no ticket is asked for. Once the new
// token is stored, a bad ticket leaves it in place, but a 403 for the ticket still deletes the
// record.
std::vector<Case> cases() {
  const std::string old_text = record_text(kOldRefresh);
  // Path and query of the panel address, percent-encoded so that its own ? and & are not read as
  // parts of the session address: ?standalone=1&sv becomes %3Fstandalone%3D1%26sv. Scheme and host
  // are left out.
  const std::string builtin_next = "%2Fapp%2Forvanta%3Fstandalone%3D1%26sv%3D1.0.0.2";
  return {
      {"NoRecord", std::nullopt, kRefreshOk, kPanel, OwnSigninReason::NoRecord, "", After::Absent, {}},
      {"RecordBreaksRules", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmno","updated_at":5})", kRefreshOk,
       kPanel, OwnSigninReason::NoRecord, "", After::Unchanged, {}},
      {"Refresh401", old_text, {{kRefreshPath, {reply(401, json::object())}}}, kPanel, OwnSigninReason::Refused, "",
       After::Deleted, {kRefreshPath}},
      {"Refresh403", old_text, {{kRefreshPath, {reply(403, json::object())}}}, kPanel, OwnSigninReason::Refused, "",
       After::Deleted, {kRefreshPath}},
      {"Refresh500", old_text, {{kRefreshPath, {reply(500, json::object())}}}, kPanel, OwnSigninReason::Offline, "",
       After::Unchanged, {kRefreshPath}},
      {"RefreshWithoutRefreshToken", old_text, {{kRefreshPath, {reply(200, {{"token", kAccess}})}}}, kPanel,
       OwnSigninReason::Offline, "", After::Unchanged, {kRefreshPath}},
      {"RefreshedToken15Bytes", old_text,
       {{kRefreshPath, {reply(200, {{"token", kAccess}, {"refreshToken", "abcdefghijklmno"}})}}}, kPanel,
       OwnSigninReason::NoVault, "", After::Unchanged, {kRefreshPath}},
      {"Mint403", old_text, with_ticket(kRefreshOk, reply(403, json::object())), kPanel, OwnSigninReason::Refused, "",
       After::Deleted, {kRefreshPath, kTicketPath}},
      {"Ticket15Bytes", old_text, with_ticket(kRefreshOk, reply(200, {{"ticket", "tk-0123456789ab"}})), kPanel,
       OwnSigninReason::Offline, "", After::Rotated, {kRefreshPath, kTicketPath}},
      {"SuccessBuiltinPanel", old_text, with_ticket(kRefreshOk, reply(200, {{"ticket", kTicket}})), kPanel,
       std::nullopt, builtin_next, After::Rotated, {kRefreshPath, kTicketPath}},
      {"SuccessCommandLinePanel", old_text, with_ticket(kRefreshOk, reply(200, {{"ticket", kTicket}})),
       "https://app.velmo.io/app/other/x?tab=2#top", std::nullopt, "%2Fapp%2Fother%2Fx%3Ftab%3D2%23top", After::Rotated,
       {kRefreshPath, kTicketPath}},
  };
}

// Serves the table through TEST_P and two single tests through TEST_F. The single tests must not
// call GetParam, which has a value only in TEST_P.
class StartHandoff : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // This check comes first because the lines below delete the shared record. A fatal failure in
    // SetUp also keeps the test body from running, so nothing is touched outside the sandbox.
    ASSERT_TRUE(std::getenv("SANDBOX_DIR")) << "run inside tests/support/sandbox.sh";
    setenv("VELMO_SIGNIN_DIR", dir_.path().c_str(), 1);
    std::ofstream(dir_.path() / "signed-out-at") << kMarker << "\n";
    ASSERT_TRUE(delete_shared_record(shared_vault_spec()));
    // Any value other than kMarker would do: finding kMarker afterwards then proves that the start
    // itself set the baseline.
    SIGNED_OUT_BASELINE.exchange(-7);
  }

  // Writes the text as given, past the record rules, so that a case can also store a record that
  // the start has to reject.
  void store(const std::string& text) {
    const VaultSpec vault = shared_vault_spec();
    auto entry = velmo::credstore::Entry::open(vault.service, vault.account);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->set_password(text));
  }

  struct Run {
    HandoffOutcome outcome;
    std::string err, out;
  };
  // Captures both streams around this one call, so the tests can compare the whole of standard
  // error with a single line. The braces fill Run in the order of its members: outcome, err, out.
  Run run(const char* panel) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    HandoffOutcome outcome = start_handoff(panel);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {std::move(outcome), std::move(err), std::move(out)};
  }

  // Standard error is searched for secrets because it does hold a status line; standard output
  // must be empty altogether.
  static void expect_no_secret(const Run& r) {
    for (const auto& s : kSecrets) {
      EXPECT_EQ(r.err.find(s), std::string::npos) << s;
      EXPECT_EQ(r.out.find(s), std::string::npos) << s;
    }
    EXPECT_EQ(r.out, "");
  }

  TempDir dir_;
};

TEST_P(StartHandoff, Outcome) {
  const Case& c = GetParam();
  if (c.stored) store(*c.stored);
  // The script must be in place before the start, and the port is 443 because the client goes to
  // its built-in address, which names no port.
  auto host = Host::start(c.script, 443);
  ASSERT_TRUE(host);
  // Taken before the start, so an updated_at not earlier than this shows that the record was
  // written during this run.
  const auto before = now_ms();
  const Run r = run(c.panel);

  if (c.reason) {
    ASSERT_TRUE(std::holds_alternative<OwnSignin>(r.outcome));
    EXPECT_EQ(std::get<OwnSignin>(r.outcome).reason, *c.reason);
    EXPECT_EQ(r.err, "[velmo-signin] start: own sign-in (" + std::string(own_signin_reason_text(*c.reason)) + ")\n");
  } else {
    ASSERT_TRUE(std::holds_alternative<velmo::signin::Handoff>(r.outcome));
    EXPECT_EQ(std::get<velmo::signin::Handoff>(r.outcome).address,
              std::string("https://app.velmo.io/api/sso/session?ticket=") + kTicket + "&next=" + c.next_encoded);
    EXPECT_EQ(r.err, "[velmo-signin] start: shared session \u2192 ticket hand-off\n");
  }
  expect_no_secret(r);
  EXPECT_EQ(SIGNED_OUT_BASELINE.load(), kMarker);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "device.lock")) << "the lock was released";

  const auto now = stored_text();
  switch (c.after) {
    case After::Absent:
    case After::Deleted:
      EXPECT_FALSE(now.has_value());
      break;
    case After::Unchanged:
      EXPECT_EQ(now, c.stored);
      break;
    case After::Rotated: {
      ASSERT_TRUE(now.has_value());
      const json rec = json::parse(*now);
      EXPECT_EQ(rec["user_id"], "u1");
      EXPECT_EQ(rec["refresh_token"], kNewRefresh);
      EXPECT_GE(rec["updated_at"].get<std::int64_t>(), before);
      break;
    }
  }

  const auto reqs = host->requests();
  std::vector<std::string> paths;
  for (const auto& q : reqs) paths.push_back(q["path"]);
  // Comparing the whole list checks order and number at once: refresh before ticket, no repeated
  // request and none after the start has given up.
  EXPECT_EQ(paths, c.paths);
  // The refresh must carry the old token from the store, and the ticket request the access token
  // that the refresh has just returned. With no requests there is nothing to look at, so the size
  // is checked before each access.
  if (!reqs.empty()) {
    EXPECT_EQ(reqs[0]["body"], std::string("{\"refreshToken\":\"") + kOldRefresh + "\"}");
  }
  if (reqs.size() > 1) {
    EXPECT_EQ(reqs[1]["headers"].value("authorization", ""), std::string("Bearer ") + kAccess);
  }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StartHandoff, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Another holder keeps the lock through the whole wait: busy, nothing touched, and the
// baseline was still taken from the marker.
TEST_F(StartHandoff, HeldLockIsBusy) {
  const std::string text = record_text(kOldRefresh);
  store(text);
  // The lock file is there before the start begins and nobody removes it, so the start has to wait
  // until its own patience runs out.
  std::ofstream(dir_.path() / "device.lock") << "1\n";
  // The host is up and would accept the refresh. The empty request list at the end thus shows that
  // the lock comes before any network traffic.
  auto host = Host::start(kRefreshOk, 443);
  ASSERT_TRUE(host);
  const auto t0 = std::chrono::steady_clock::now();
  const Run r = run(kPanel);
  // Only a lower bound: it fails if the start gives up at its first look at the lock instead of
  // waiting for it.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2900));
  ASSERT_TRUE(std::holds_alternative<OwnSignin>(r.outcome));
  EXPECT_EQ(std::get<OwnSignin>(r.outcome).reason, OwnSigninReason::Busy);
  EXPECT_EQ(r.err, "[velmo-signin] start: own sign-in (busy)\n");
  expect_no_secret(r);
  EXPECT_EQ(SIGNED_OUT_BASELINE.load(), kMarker);
  EXPECT_EQ(stored_text(), text);
  EXPECT_TRUE(host->requests().empty());
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "device.lock")) << "another holder's lock stays";
}

// No host answers on app.velmo.io: the refresh is unavailable, the record stays.
TEST_F(StartHandoff, HostDownIsOffline) {
  const std::string text = record_text(kOldRefresh);
  store(text);
  const Run r = run(kPanel);
  ASSERT_TRUE(std::holds_alternative<OwnSignin>(r.outcome));
  // The same reason as for a 500 reply: a host that cannot be reached has not refused the token,
  // so the record is kept for a later start.
  EXPECT_EQ(std::get<OwnSignin>(r.outcome).reason, OwnSigninReason::Offline);
  EXPECT_EQ(r.err, "[velmo-signin] start: own sign-in (offline)\n");
  EXPECT_EQ(stored_text(), text);
}

}  // namespace
}  // namespace velmo::signin
