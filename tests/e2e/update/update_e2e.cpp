// The update commands in the real web view, served by a small framework program that hands
// them every call: a page begins an update, sends Base64 chunks, listens for the progress
// event and installs. One case a process:
//   update_e2e CASE FIXTURES   -> exit 0 when the case passes; the reason goes to stderr.
// FIXTURES is a folder made by make-signed-fixtures.sh; XDG_OPEN_LOG names the file that
// the stand-in xdg-open on PATH writes its arguments to.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "main/update_commands.h"
#include "main/update_slot.h"
#include "velmo/codesign/codesign.h"
#include "velmo/framework/framework.h"
#include "velmo/testing/memory_assets.h"

using namespace velmo;
using namespace velmo::framework;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Reads in binary so that the bytes compare exactly. A file that can't be opened gives an empty
// string, not an error, so callers see a missing file as empty content.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Standard alphabet with '=' padding. Each three bytes become four digits, and empty input gives
// an empty string.
std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The bound adds to i instead of subtracting from size(), which is unsigned and would wrap for
  // inputs of 0 or 1 byte.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended over their
    // neighbours in v.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    // Takes six bits at a time from the top: "Man" is 0x4D616E, which splits into 19, 22, 5, 46
    // and gives "TWFu".
    for (int s = 18; s >= 0; s -= 6) out.push_back(abc[(v >> s) & 63]);
  }
  // One or two bytes are left over. "M" gives "TQ==" and "Ma" gives "TWE=", so the output length
  // stays a multiple of four.
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(abc[(v >> 18) & 63]);
    out.push_back(abc[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// The page: delivers DATA as NAME in chunks, records every reply and event, installs, and
// reports {replies, events, install}; then keeps calling until the program ends.
const char* kPage = R"(<!doctype html><html><body><script>
const S = window.__SHELL__;
const NAME = %NAME%, DATA = %DATA%, TOTAL = %TOTAL%;
const events = [];
const settle = () => new Promise(r => setTimeout(r, 50));
const outcome = (p) => p.then(v => ({ok: v}), e => ({err: String(e)}));
(async () => {
  await S.event.listen('velmo://update-progress', (e) => events.push(e.payload));
  const replies = {};
  replies.early = await outcome(S.core.invoke('velmo_update_chunk', {data: 'YQ'}));
  replies.begin = await outcome(S.core.invoke('velmo_update_begin', {filename: NAME, total: TOTAL}));
  replies.chunks = [];
  for (let i = 0; i < DATA.length; i += 400)
    replies.chunks.push(await outcome(S.core.invoke('velmo_update_chunk', {data: DATA.slice(i, i + 400)})));
  replies.bad = await outcome(S.core.invoke('velmo_update_chunk', {data: 'YQ*'}));
  for (let i = 0; i < 100 && events.length < replies.chunks.length; i++) await settle();
  replies.install = await outcome(S.core.invoke('velmo_update_install', {}));
  await S.core.invoke('report', {replies: replies, events: events});
  // Calls within the exit delay are still served.
  for (;;) { await outcome(S.core.invoke('velmo_update_chunk', {data: ''})); await S.core.invoke('served', {}); await settle(); }
})().catch(e => S.core.invoke('report', {crash: String(e)}));
</script></body></html>)";

// Works on its own copy of the text and replaces the first occurrence only. A key that isn't in
// the text makes replace throw std::out_of_range.
std::string put(std::string text, const std::string& key, const std::string& value) {
  return text.replace(text.find(key), key.size(), value);
}

// One delivery and its expected end. The fixture's bytes travel under the announced name, so a
// case can pair content with a name that doesn't belong to it.
struct Case {
  std::string fixture;  // file in FIXTURES to deliver
  std::string name;     // the filename the page announces
  bool installs;        // the installer is started and the program exits by itself
  // Compared in full with the install reply's error; not looked at when installs is true.
  std::string install_error;
};

// deb_installs also announces a folder part and an upper-case extension: the folder must be
// dropped and the name kept as "Update.DEB". exe_signed must fail on the system rather than on the
// signature, unlike exe_other_name, which announces the same name with other bytes.
const std::map<std::string, Case> kCases = {
    {"deb_installs", {"signed.deb", "../downloads/Update.DEB", true, ""}},
    {"deb_tampered", {"tampered.deb", "update.deb", false, "installer signature invalid"}},
    {"exe_signed", {"signed.exe", "Setup.exe", false, "Failed to start installer: a Windows installer cannot run on this system"}},
    {"exe_other_name", {"other-name.exe", "Setup.exe", false, "installer signature invalid"}},
    {"appimage", {"signed.exe", "App.AppImage", false, "installer signature invalid"}},
};

}  // namespace

// Gives 2 for bad usage or a failed build, 1 when any check failed, else 0. The checks run after
// the loop has ended, on what the handler collected.
int main(int argc, char** argv) {
  if (argc != 3 || !kCases.count(argv[1])) {
    std::fprintf(stderr, "usage: update_e2e CASE FIXTURES\n");
    return 2;
  }
  const Case& c = kCases.at(argv[1]);
  const fs::path fixtures = argv[2];
  const std::string bytes = slurp(fixtures / c.fixture);
  // Unset is tolerated: the path stays empty, nothing is read from it, and only a case that
  // installs then fails.
  const char* log_env = std::getenv("XDG_OPEN_LOG");
  const fs::path opener_log = log_env ? log_env : "";
  // Used by the verifier in the install branch below, so signatures are judged by the fixture
  // folder's certificate and key.
  const codesign::Trust trust{fixtures / "ca.crt", "Velmo", fixtures / "publisher.gpg"};

  auto assets = std::make_unique<velmo::testing::MemoryAssets>();
  // dump() supplies the quotes and escapes that make name and data valid script literals, while
  // the total goes in as a bare number. It counts raw bytes, not Base64 digits.
  assets->files["/index.html"] = put(put(put(kPage, "%NAME%", json(c.name).dump()), "%DATA%", json(base64(bytes)).dump()),
                      "%TOTAL%", std::to_string(bytes.size()));
  AppContext ctx;
  ctx.assets = std::move(assets);
  ctx.page_api_scripts = std::vector<std::string>{page_api_script()};

  // Guards failures, which both this thread and the timeout thread write through fail.
  std::mutex mu;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& why) {
    std::lock_guard lk(mu);
    failures.push_back(why);
  };
  // Stays empty until the page reports, which keeps "no report" apart from a report with missing
  // fields.
  std::optional<json> report;
  std::chrono::steady_clock::time_point reported;
  int served_after = 0;
  // Declared ahead of the handler, which captures it by reference to end the program, and filled
  // in once build has succeeded.
  App app;

  AppOptions opts;
  // Admits every command, so a refusal seen by the page comes from the update code and not from an
  // access check.
  opts.admit = [](std::string_view, WindowLabel, WebviewLabel, const Caller&) { return Result<void>(); };
  opts.command_handler = [&](Call& call) {
    // A copy, because the branches below move call away and the name is still compared after the
    // first test.
    const std::string cmd = call.command();
    if (cmd == "velmo_update_begin") shell::velmo_update_begin(std::move(call));
    else if (cmd == "velmo_update_chunk") shell::velmo_update_chunk(std::move(call));
    else if (cmd == "velmo_update_install")
      shell::update::update_install_with(std::move(call), [&](const fs::path& p) {
        // The result is passed on unchanged; the message is printed because the page sees only the
        // general text.
        auto r = codesign::verify_installer_with(p, trust);
        if (!r) std::fprintf(stderr, "signature check: %s\n", r.error().message.c_str());
        return r;
      });
    else if (cmd == "served") {
      // Calls before the report don't count, so the number shows service during the exit delay
      // alone.
      if (report) ++served_after;
      call.resolve(nullptr);
    } else if (cmd == "report") {
      // Stored and timed before the reply goes out; the length of the exit delay is measured from
      // this moment.
      report = *call.json();
      reported = std::chrono::steady_clock::now();
      call.resolve(nullptr);
      // Without an installer started nothing ends the program: end it here.
      if (!c.installs) (void)app.exit(0);
    } else {
      return false;
    }
    return true;
  };
  opts.setup = [&](App a) -> Result<void> {
    // The slot is in place before the window is made, so the page's first update call already
    // finds it.
    a.manage(shell::UpdateSlot{});
    auto w = WindowBuilder(a, "main", "index.html").title("update").inner_size(640, 480).build();
    if (!w) return w.error();
    return {};
  };
  auto built = App::build(std::move(ctx), std::move(opts));
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().message.c_str());
    return 2;
  }
  app = *built;
  // Registered before the loop runs, because the page starts by listening for progress and a
  // rejection there would end as a crash report.
  app.register_group(make_event_group());
  // The reason is recorded before exit is asked for, so it is in the list when run() returns and
  // the failures are printed.
  std::thread([a = app, &fail] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    fail("timed out");
    (void)a.exit(3);
  }).detach();
  const int code = app.run();
  // Taken straight after the loop, so the time spent on the checks below doesn't lengthen the
  // measured delay.
  const auto ended = std::chrono::steady_clock::now();

  // Records a failure and carries on, so one run lists everything that went wrong.
  auto check = [&](bool ok, const std::string& why) {
    if (!ok) fail(why);
  };
  check(code == 0, "exit code " + std::to_string(code));
  check(report.has_value(), "no report");
  if (report) {
    const json& r = *report;
    std::fprintf(stderr, "report: %s\n", r.dump().c_str());
    check(!r.contains("crash"), "page crashed");
    const json& replies = r.value("replies", json::object());
    // A braced pair with a string first builds an object, here {"err": "..."}. The whole reply is
    // compared, so an extra field or an "ok" fails too.
    check(replies.value("early", json()) == json{{"err", "no download in progress"}}, "chunk before begin");
    check(replies.value("bad", json()) == json{{"err", "bad base64"}}, "bad chunk");
    // filename() drops the folder part: "../downloads/Update.DEB" is expected as "Update.DEB"
    // directly in velmo-update.
    const fs::path expected = fs::temp_directory_path() / "velmo-update" / fs::path(c.name).filename();
    check(replies.value("begin", json()) == json{{"ok", expected.string()}}, "begin reply");
    // A started installer was moved out of the download's name into a folder of its own.
    const fs::path installed = replies.value("install", json::object()).value("ok", "");
    // Also shows that the refused "YQ*" chunk added nothing to the file, and that a refused
    // install leaves the download where it was.
    check(slurp(c.installs ? installed : expected) == bytes, "the delivered file differs from the installer");
    // Each chunk counts on from the last, and each has its event with the same count.
    const json& chunks = replies.value("chunks", json::array());
    const json& events = r.value("events", json::array());
    // The page waits up to 100 rounds of 50 ms for the events to catch up before it installs, so
    // late events are not mistaken for lost ones.
    check(!chunks.empty() && chunks.size() == events.size(), "one event per chunk");
    std::uint64_t last = 0;
    // A slice of 400 digits decodes to 300 bytes by itself. For 1000 bytes there are 1336 digits
    // in four chunks, and the counts run 300, 600, 900, 1000.
    for (std::size_t i = 0; i < chunks.size() && i < events.size(); ++i) {
      // An error reply has no "ok" and reads as 0, which then fails the growth check.
      const std::uint64_t n = chunks[i].value("ok", 0ull);
      check(n > last, "count did not grow at chunk " + std::to_string(i));
      last = n;
      check(events[i] == json{{"received", n}, {"total", bytes.size()},
                              {"percent", shell::update::update_percent(n, bytes.size())}},
            "event " + std::to_string(i) + ": " + events[i].dump());
    }
    check(last == bytes.size(), "final count");
    // The percentages above are compared with the program's own function; this pins the last one
    // to a fixed number.
    check(events.empty() || events.back().value("percent", 0) == 100, "last event at 100");

    const std::string opened = fs::exists(opener_log) ? slurp(opener_log) : "";
    if (c.installs) {
      // The moved file lies one folder deeper, as in velmo-update/X/Update.DEB, hence two parent
      // steps against one. The old path must be gone, which rules out a copy.
      check(installed.parent_path().parent_path() == expected.parent_path() &&
                installed.filename() == expected.filename() && !fs::exists(expected),
            "install reply: " + installed.string());
      // Exactly one line with the path, so a different argument or additional output fails.
      check(opened == installed.string() + "\n", "xdg-open got: " + opened);
      // The page's reply must come first: the exit is asked for only after the delay.
      check(ended - reported >= std::chrono::milliseconds(850), "the program ended before the exit delay");
      check(served_after > 0, "no call was served within the exit delay");
    } else {
      check(replies.value("install", json()) == json{{"err", c.install_error}}, "install reply");
      check(opened.empty(), "something was started: " + opened);
    }
  }
  // The timeout thread is detached and may still call fail while the list is being read.
  std::lock_guard lk(mu);
  for (const auto& f : failures) std::fprintf(stderr, "FAIL: %s\n", f.c_str());
  if (!failures.empty()) return 1;
  std::fprintf(stderr, "PASS\n");
  return 0;
}
