// The sign-in jobs end to end: the real client against the emulated host on app.velmo.io:443,
// the real Secret Service and a fresh sign-in folder per case. Runs inside sandbox.sh.
#include "signin/jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmo/signin/record_store.h"
#include "velmo/signin/signin_env.h"

extern char** environ;

namespace velmo::signin_pages {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The values differ so that a stored record shows where it came from: the old one, or the session
// reply. They are also long enough for the record rules, which refuse "short" further down.
constexpr char kOldRecordRefresh[] = "rt-old-0123456789AB";
constexpr char kSessionRefresh[] = "rt-session-0123456789";
constexpr char kMintedTicket[] = "tk-minted-0123456789";

// The same name gives the same path, and whatever is there is deleted first. Names in use at the
// same time must therefore differ: "host" and "stderr" are taken by the classes below, and the
// fixture uses the test's name.
fs::path fresh_dir(const std::string& name) {
  const char* base = std::getenv("SANDBOX_DIR");
  fs::path dir = fs::path(base ? base : fs::temp_directory_path().c_str()) / ("jobs-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// platform_host.py on 443, one for the whole run (the sandbox has one port 443).
class Host {
 public:
  // Started by the first caller and stopped at process exit. The tests share its request log,
  // which is why the fixture remembers how long the log was when a test began.
  static Host& get() {
    static Host host;
    return host;
  }
  void set_script(const json& script) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the rename. The rename then replaces the script in one step, and the host cannot read
    // a half-written one.
    std::ofstream(state_ / "script.json.tmp") << script.dump();
    fs::rename(state_ / "script.json.tmp", state_ / "script.json");
  }
  // Requests logged so far, the harness's own left out.
  std::vector<json> requests() const {
    std::vector<json> out;
    std::ifstream in(state_ / "requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      json r = json::parse(line);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // "/__x" is dropped and "/api/__x" is kept.
      if (r["path"].get<std::string>().rfind("/__", 0) != 0) out.push_back(std::move(r));
    }
    return out;
  }

 private:
  // The folder is emptied first; a ready file left by an earlier run would end the wait below
  // before the new host listens.
  Host() : state_(fresh_dir("host")) {
    const std::string ready = (state_ / "ready").string();
    std::vector<std::string> argv = {HOST_PYTHON, PLATFORM_HOST, "--state", state_.string(), "--port", "443",
                                     "--ready-file", ready};
    // These pointers lead into the strings of argv, which must stay alive and unchanged until the
    // spawn has returned.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only stdout is silenced. The child keeps the stderr it inherits, and since SetUp starts the
    // host before a test body opens a capture, its messages do not land in a captured log.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // The id is set to 0 on failure so that the destructor signals nothing.
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    // Waits at most 300 times 50 ms, or 15 s.
    for (int i = 0; i < 300 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Host() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  fs::path state_;
  pid_t pid_ = 0;
};

// Everything written to stderr while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(fresh_dir("stderr") / "err") {
    // Text still buffered belongs to the real stderr and has to leave before descriptor 2 is
    // switched. Switching the descriptor, not the stream, also catches code that writes to it
    // directly.
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  // Ends the capture: stderr is flushed and put back before the file is read, so the text is
  // complete and later output goes to the real stderr again.
  std::string text() {
    restore();
    std::ifstream in(file_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  void restore() {
    // A negative value means stderr is already back, so the destructor does nothing after text()
    // has run.
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

// Two kinds of "nothing" are kept apart: an empty store gives nullopt quietly, while a store that
// fails also marks the test as failed. An EXPECT_FALSE(stored()) thus cannot pass because of a
// broken store.
std::optional<signin::SharedRecord> stored() {
  auto loaded = signin::load_shared_record(signin::shared_vault_spec());
  EXPECT_TRUE(loaded) << "the store failed";
  return loaded ? *loaded : std::nullopt;
}

// ASSERT needs a void function, and it leaves only this helper, not the test that called it.
void store_old_record() {
  auto rec = signin::new_shared_record("u-old", kOldRecordRefresh);
  ASSERT_TRUE(rec);
  ASSERT_TRUE(signin::store_shared_record(signin::shared_vault_spec(), signin::shared_record_json(*rec)));
}

json reply(int status, json body) { return json{{"status", status}, {"json", std::move(body)}}; }

json session_reply(const std::string& user, const std::string& refresh) {
  return reply(200, {{"user", {{"id", user}}}, {"token", "at-session-unused-000"}, {"refreshToken", refresh}});
}

// Mint uses both entries, the ticket and then the session; adopt needs only the second.
const json kGoodScript = {{"/api/sso/ticket", reply(200, {{"ticket", kMintedTicket}})},
                          {"/api/sso/client-session", session_reply("u-42", kSessionRefresh)}};

// Any success reads "true", even when the value inside is false, so tests that care about the
// value check it separately. On failure the error's own word is shown.
std::string word(const JobResult& r) { return r ? "true" : std::string(r.error().text()); }

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::setenv("VELMO_SIGNIN_DIR", dir_.c_str(), 1);
    ::unsetenv("VELMO_SHARED_SIGNIN");
    // The vault outlives a single test, so a record left by the one before has to go first.
    ASSERT_TRUE(signin::delete_shared_record(signin::shared_vault_spec()));
    Host::get().set_script(kGoodScript);
    // Counted last, so that requests from earlier tests fall outside new_requests().
    seen_ = Host::get().requests().size();
  }
  std::vector<json> new_requests() const {
    auto all = Host::get().requests();
    return std::vector<json>(all.begin() + static_cast<long>(seen_), all.end());
  }
  fs::path dir_;
  std::size_t seen_ = 0;
};

TEST_F(Jobs, MintSendsTheTokenAsGivenAndReplacesTheRecord) {
  store_old_record();
  StderrCapture err;
  const JobResult r = mint_job(dir_, " at-page-token ");
  const std::string log = err.text();
  ASSERT_EQ(word(r), "true");
  EXPECT_TRUE(r.value());
  EXPECT_EQ(log, "[velmo-signin] mint: shared record written\n");
  auto rec = stored();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->user_id, "u-42");
  EXPECT_EQ(rec->refresh_token, kSessionRefresh);
  const auto reqs = new_requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["path"], "/api/sso/ticket");
  // Two blanks follow "Bearer": one is the separator and the other belongs to the token, which
  // shows that the job did not trim it.
  EXPECT_EQ(reqs[0]["headers"]["authorization"], "Bearer  at-page-token ");
  EXPECT_EQ(reqs[1]["path"], "/api/sso/client-session");
  // The ticket from the first reply is the one redeemed in the second request.
  EXPECT_EQ(reqs[1]["json"]["ticket"], kMintedTicket);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
}

TEST_F(Jobs, AdoptRedeemsThePagesTicketUntrimmed) {
  StderrCapture err;
  const JobResult r = adopt_job(dir_, " tk-page-0123456789 ");
  const std::string log = err.text();
  ASSERT_EQ(word(r), "true");
  EXPECT_EQ(log, "[velmo-signin] adopt: shared record written\n");
  auto rec = stored();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->refresh_token, kSessionRefresh);
  const auto reqs = new_requests();
  // The page already has a ticket, so no ticket request comes before the redemption.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/api/sso/client-session");
  EXPECT_EQ(reqs[0]["json"]["ticket"], " tk-page-0123456789 ");
}

using PageJob = JobResult (*)(fs::path, std::string);

TEST_F(Jobs, BlankTextIsRefusedBeforeLockAndNetwork) {
  struct Case {
    PageJob job;
    const char* text;
    const char* line;
  } cases[] = {
      {&mint_job, "   ", "[velmo-signin] mint: bad-token\n"},
      {&mint_job, "", "[velmo-signin] mint: bad-token\n"},
      {&adopt_job, "\t\u3000", "[velmo-signin] adopt: bad-ticket\n"},
  };
  // The third text is a tab and an ideographic space, so blank covers more than ASCII white space.
  for (const auto& c : cases) {
    StderrCapture err;
    const JobResult r = c.job(dir_, c.text);
    EXPECT_EQ(err.text(), c.line);
    EXPECT_FALSE(r);
    // No lock was taken: the lock is what would have made the folder.
    EXPECT_TRUE(fs::is_empty(dir_)) << c.line;
  }
  EXPECT_TRUE(new_requests().empty());
}

TEST_F(Jobs, FailuresKeepTheStoredRecordAndReleaseTheLock) {
  struct Case {
    const char* name;
    PageJob job;
    json script;
    const char* line;
  } cases[] = {
      {"ticket 401", &mint_job, {{"/api/sso/ticket", reply(401, json::object())}}, "mint: refused"},
      {"ticket 403", &mint_job, {{"/api/sso/ticket", reply(403, json::object())}}, "mint: refused"},
      {"ticket 500", &mint_job, {{"/api/sso/ticket", reply(500, json::object())}}, "mint: unavailable"},
      {"short ticket", &mint_job, {{"/api/sso/ticket", reply(200, {{"ticket", "0123456789abcde"}})}},
       "mint: bad-reply"},
      {"session not json", &mint_job,
       {{"/api/sso/ticket", reply(200, {{"ticket", kMintedTicket}})},
        {"/api/sso/client-session", {{"body", "not json"}}}},
       "mint: bad-reply"},
      {"session 403", &adopt_job, {{"/api/sso/client-session", reply(403, json::object())}}, "adopt: refused"},
      {"session 502", &adopt_job, {{"/api/sso/client-session", reply(502, json::object())}}, "adopt: unavailable"},
      {"refresh token breaks the record rules", &adopt_job,
       {{"/api/sso/client-session", session_reply("u-42", "short")}}, "adopt: no-vault"},
      {"user id breaks the record rules", &adopt_job,
       {{"/api/sso/client-session", session_reply("bad user\nid", kSessionRefresh)}}, "adopt: no-vault"},
  };
  // Stored once for all cases. Each case must leave it as it was, because the next one checks for
  // the same token. The last two cases get a well-formed 200 reply and fail later, at the record
  // rules, where the error is no-vault.
  store_old_record();
  for (const auto& c : cases) {
    Host::get().set_script(c.script);
    StderrCapture err;
    const JobResult r = c.job(dir_, "tk-or-at-0123456789");
    EXPECT_EQ(err.text(), std::string("[velmo-signin] ") + c.line + "\n") << c.name;
    EXPECT_FALSE(r) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "device.lock")) << c.name;
    auto rec = stored();
    ASSERT_TRUE(rec) << c.name;
    EXPECT_EQ(rec->refresh_token, kOldRecordRefresh) << c.name;
  }
}

TEST_F(Jobs, AnotherHoldersLockMakesEveryJobBusy) {
  store_old_record();
  // No wait is needed, as the folder is fresh. The variable keeps the lock until the test ends, so
  // all three jobs find it taken.
  auto held = signin::acquire_device_lock(dir_, std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  struct Case {
    const char* line;
    std::function<JobResult()> run;
  } cases[] = {
      {"[velmo-signin] mint: busy\n", [&] { return mint_job(dir_, "at-page-token"); }},
      {"[velmo-signin] adopt: busy\n", [&] { return adopt_job(dir_, "tk-page-0123456789"); }},
      {"[velmo-signin] forget: busy\n", [&] { return forget_job(dir_); }},
  };
  for (const auto& c : cases) {
    StderrCapture err;
    const JobResult r = c.run();
    EXPECT_EQ(err.text(), c.line);
    EXPECT_EQ(word(r), "busy");
  }
  EXPECT_TRUE(new_requests().empty());
  EXPECT_TRUE(fs::exists(dir_ / "device.lock"));  // the holder's lock stays
  // Zero means that no marker was written: a busy forget changes neither the marker nor the
  // record.
  EXPECT_EQ(signin::read_signed_out_at(dir_), 0);
  ASSERT_TRUE(stored());
}

TEST_F(Jobs, ForgetRemovesTheRecordAndMovesTheMarkerEachTime) {
  store_old_record();
  std::string first_log, second_log;
  // Both start as the opposite of what is expected, so a value left unset could not pass the
  // checks below.
  JobResult first = false, second = true;
  {
    StderrCapture err;
    first = forget_job(dir_);
    first_log = err.text();
  }
  // Read between the two runs, to compare with the marker after the second.
  const std::int64_t marker = signin::read_signed_out_at(dir_);
  {
    StderrCapture err;
    second = forget_job(dir_);
    second_log = err.text();
  }
  ASSERT_EQ(word(first), "true");
  EXPECT_TRUE(first.value());
  EXPECT_EQ(first_log, "[velmo-signin] forget: record removed\n");
  ASSERT_EQ(word(second), "true");
  // Finding no record is still a success; the value says whether one was removed.
  EXPECT_FALSE(second.value());
  EXPECT_EQ(second_log, "[velmo-signin] forget: no record\n");
  EXPECT_FALSE(stored());
  EXPECT_GT(marker, 0);
  // The marker has to move forward even though the second run had nothing to remove.
  EXPECT_GT(signin::read_signed_out_at(dir_), marker);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
}

TEST_F(Jobs, ForgetSharedSigninTouchesNothingWhileTheSwitchIsOff) {
  store_old_record();
  ::setenv("VELMO_SHARED_SIGNIN", " 0\n", 1);
  {
    StderrCapture err;
    const JobResult off = forget_shared_signin();
    EXPECT_EQ(err.text(), "");
    ASSERT_EQ(word(off), "true");
    // With the switch off the job reports success with false, the same result as when there is no
    // record. The value " 0\n" still counts as off despite the white space around it.
    EXPECT_FALSE(off.value());
  }
  EXPECT_TRUE(stored());
  // An empty folder means that neither a lock nor a marker was written.
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_TRUE(new_requests().empty());

  ::setenv("VELMO_SHARED_SIGNIN", "1", 1);
  StderrCapture err;
  // The call takes no folder; it works in the one that SetUp put in VELMO_SIGNIN_DIR, which is why
  // the marker is then found in dir_.
  const JobResult on = forget_shared_signin();  // through the blocking pool
  EXPECT_EQ(err.text(), "[velmo-signin] forget: record removed\n");
  ASSERT_EQ(word(on), "true");
  EXPECT_TRUE(on.value());
  EXPECT_FALSE(stored());
  EXPECT_GT(signin::read_signed_out_at(dir_), 0);
}

}  // namespace
}  // namespace velmo::signin_pages
