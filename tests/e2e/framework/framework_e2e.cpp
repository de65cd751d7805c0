// End-to-end cases of the framework in the real web view. One case a process:
//   framework_e2e CASE   -> exit 0 when the case passes; the reason goes to stderr.
// Pages report through the command "report" {ok, detail}; C++ checks add their own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "velmo/framework/framework.h"
#include "velmo/framework/native.h"
#include "velmo/testing/memory_assets.h"
#include "velmo/url/url.h"

using namespace velmo;
using namespace velmo::framework;
using nlohmann::json;

namespace {

// ---- fixtures ----

const char* kPrelude = R"(<script>
const S = window.__SHELL__;
function report(ok, detail) { return S.core.invoke('report', {ok: ok, detail: String(detail)}); }
</script>)";

// The prelude sits in the head so that S and report() exist before a script in the body runs. It
// reads window.__SHELL__ at once, so a case that uses this helper must also set page_api_scripts.
std::string page(const std::string& body) { return std::string("<!doctype html><html><head>") + kPrelude + "</head><body>" + body + "</body></html>"; }

// A loopback HTTP server: fixed pages by path; "/hang" accepts and never answers;
// "/status/N" answers with status N and a page of its own.
class HttpServer {
 public:
  // Filled before start(): the connection threads read it without a lock.
  std::map<std::string, std::string> pages;
  // 0 until start() has run, then the port the kernel picked, in host byte order.
  int port = 0;
  // A "/hang" request has come; shared, as a waiting thread may outlive the server.
  std::shared_ptr<std::atomic<bool>> hanging = std::make_shared<std::atomic<bool>>(false);

  // Binds to port 0 on the loopback address, so the kernel picks a free port and cases running
  // side by side do not collide; getsockname reads back which one it was. listen() comes before
  // the thread starts, so a client can connect as soon as this returns, even if accept() has not
  // run yet.
  void start() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 64);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    std::thread([this] { loop(); }).detach();
  }

 private:
  // One thread a connection, so a "/hang" request that sleeps does not hold up the next one. The
  // superseded navigation needs this: "/ok.html" must be served while "/hang" is still open.
  void loop() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::thread([this, c] { serve(c); }).detach();
    }
  }
  // Serves one request and closes. The path is what stands between the first two spaces: "GET
  // /a.html?x=1 HTTP/1.1" gives "/a.html?x=1", and with the query cut off "/a.html" is looked up.
  void serve(int c) {
    std::string req;
    char buf[4096];
    // The headers may come in several reads, so the text is gathered until the blank line that
    // ends them. A client that closes early gets no answer.
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) { close(c); return; }
      req.append(buf, static_cast<std::size_t>(n));
    }
    const auto sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
    std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
    if (auto q = path.find('?'); q != std::string::npos) path.erase(q);
    // The flag goes up before the sleep, which tells the superseded case that its load has begun.
    // The 600 seconds outlast that case's limit of 80, so the load cannot end by an answer.
    if (path == "/hang") {
      *hanging = true;
      std::this_thread::sleep_for(std::chrono::seconds(600));
      close(c);
      return;
    }
    // find() rather than operator[], which would insert a missing path while other connection
    // threads read the map.
    auto it = pages.find(path);
    std::string body = it == pages.end() ? "not found" : it->second;
    std::string status = it == pages.end() ? "404 Not Found" : "200 OK";
    // Replaces the status and body chosen above. "/status/404" loses its first 8 characters and
    // gives the status "404 Scripted".
    if (path.starts_with("/status/")) {
      status = path.substr(8) + " Scripted";
      body = "<!doctype html><p>the server's own page for " + status + "</p>";
    }
    // Content-Length counts the bytes of the body, which is what the client needs for text outside
    // ASCII as well.
    std::string head = "HTTP/1.1 " + status +
                       "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    std::string out = head + body;
    (void)!write(c, out.data(), out.size());
    close(c);
  }
  int fd_ = -1;
};

// The kernel assigns a free port, and the socket is closed without ever listening, so a connection
// to that port is refused.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// ---- the harness around one App ----

struct Harness {
  // Moved into the App by run(); scripts and assets must be in place before that call.
  AppContext ctx;
  // Gets the admitted commands other than "report" that reach the handler. False means the command
  // is not known here, which the page sees as "command <name> not found". It may move the call
  // away, so the harness does not use the call afterwards.
  std::function<bool(Call&)> handler;
  std::function<Result<void>(App)> setup;
  // The test's own admission table.
  std::function<bool(std::string_view cmd, std::string_view window, const Caller&)> admit;
  // Guards ran and failures, since the timeout thread may add a failure while the main thread runs
  // the loop.
  std::mutex mu;
  std::map<std::string, int> ran;  // commands whose handler ran
  std::vector<std::string> failures;
  int exit_code = -1;
  // Set by run() once the build has succeeded, so that hooks running inside the loop can use it
  // through the harness.
  App app;

  void fail(const std::string& why) {
    std::lock_guard lk(mu);
    failures.push_back(why);
  }
  void count(const std::string& cmd) {
    std::lock_guard lk(mu);
    ++ran[cmd];
  }
  // A command that was not seen gives 0, as operator[] creates its entry with that value.
  int runs(const std::string& cmd) {
    std::lock_guard lk(mu);
    return ran[cmd];
  }
  // Asks for exit code 0 even after a failure: run() takes the verdict from the failures list, and
  // code 3 is kept for the timeout.
  void finish(bool ok, const std::string& detail) {
    if (!ok) fail(detail);
    (void)app.exit(0);
  }

  // Builds the App, runs its loop and gives 0 for a pass, 1 for a recorded failure or a timeout,
  // and 2 when the App cannot be built. A case may check more after this returns, so the PASS
  // printed here is not its last word.
  int run(int seconds = 60) {
    auto assets = std::make_unique<velmo::testing::MemoryAssets>();
    AppOptions opts;
    opts.command_handler = [this](Call& call) {
      // Counted before the handler is asked, so a command the handler does not know counts too. A
      // refused command does not get this far, which is what the cases with a count of 0 rely on.
      count(call.command());
      if (call.command() == "report") {
        // The report page always sends a JSON object, so the pointer is used unchecked. A report
        // without "ok" reads as a failure.
        const auto& a = *call.json();
        const bool ok = a.value("ok", false);
        call.resolve(nullptr);
        finish(ok, a.value("detail", std::string()));
        return true;
      }
      return handler ? handler(call) : false;
    };
    opts.setup = [this](App a) { return setup ? setup(a) : Result<void>(); };
    // "report" passes from every window and origin, because a page ends its case with it. A case's
    // own table therefore lists just the commands under test, and without a table those are
    // refused. The error is the framework's own refusal text, which the cases compare with word
    // for word.
    opts.admit = [this](std::string_view cmd, WindowLabel window, WebviewLabel, const Caller& c) -> Result<void> {
      if (cmd == "report") return {};
      if (admit && admit(cmd, window.text(), c)) return {};
      return make_error(refusal_text(cmd));
    };
    auto built = App::build(std::move(ctx), std::move(opts));
    if (!built) {
      std::fprintf(stderr, "build failed: %s\n", built.error().message.c_str());
      return 2;
    }
    app = *built;
    // Supplies the "plugin:event|..." commands behind S.event. Registered before the loop runs, so
    // a page's first listen call already finds them.
    app.register_group(make_event_group());
    // The failure is recorded before the exit is asked for, so it is in the list when the loop has
    // ended and the list is printed.
    std::thread([a = app, seconds, this] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      fail("timed out");
      (void)a.exit(3);
    }).detach();
    const int code = app.run();
    std::lock_guard lk(mu);
    for (const auto& f : failures) std::fprintf(stderr, "FAIL: %s\n", f.c_str());
    // Of the exit codes only 3 counts as a failure by itself; with other codes the failures list
    // decides.
    if (code == 3 || !failures.empty()) return 1;
    std::fprintf(stderr, "PASS\n");
    return 0;
  }
};

// Creates the store at the first call and returns the same one later, so a case can add its files
// one at a time. The cast relies on this file putting nothing but MemoryAssets there. Call it
// before run(), which moves ctx into the App.
velmo::testing::MemoryAssets& assets_of(Harness& h) {
  if (!h.ctx.assets) h.ctx.assets = std::make_unique<velmo::testing::MemoryAssets>();
  return static_cast<velmo::testing::MemoryAssets&>(*h.ctx.assets);
}

// Both halves are needed: a local page in another window is refused, and so is a remote page in
// "main".
bool admit_main_local(std::string_view, std::string_view window, const Caller& c) {
  return window == "main" && c.local;
}

// Reduces the built window to success or an error, so that a setup hook can return it directly. A
// bare name such as "index.html" is served from the case's assets, while a full http address goes
// to the test server.
Result<void> open_main(App app, const std::string& address, std::string label = "main") {
  auto w = WindowBuilder(app, label, address).title("e2e").inner_size(640, 480).build();
  if (!w) return w.error();
  return {};
}

// ---- cases ----

// A synchronous and an asynchronous command each answer once; a call dropped without a
// reply and a handler that throws still answer.
int case_commands() {
  Harness h;
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  // The script awaits its steps and reports at the first mismatch, so the detail names the step
  // that broke. The expected "shape" texts list their keys as "list", "n", "o", "s" because the
  // JSON library writes object keys in sorted order. The last step starts 50 calls at once and
  // checks that reply i carries the value i.
  assets_of(h).files["/index.html"] = page(R"(<script>
(async () => {
  try {
    const a = await S.core.invoke('sync_echo', {v: 1});
    const b = await S.core.invoke('async_echo', {v: 2});
    if (a.v !== 1 || b.v !== 2) return report(false, 'echo ' + JSON.stringify([a, b]));
    let dropped = null; try { await S.core.invoke('drop', {}); } catch (e) { dropped = e; }
    if (typeof dropped !== 'string' || dropped.length === 0) return report(false, 'dropped call: ' + dropped);
    let thrown = null; try { await S.core.invoke('throws', {}); } catch (e) { thrown = e; }
    if (typeof thrown !== 'string' || !thrown.includes('throws')) return report(false, 'throwing handler: ' + thrown);
    // Large plain data and raw bytes take other roads; both must arrive intact.
    const big = await S.core.invoke('shape', {s: 'y'.repeat(200000), n: 5, list: [1, 'a', null, true], o: {k: -2.5}});
    if (big !== '{"list":[1,"a",null,true],"n":5,"o":{"k":-2.5},"s":200000}') return report(false, 'large: ' + big);
    const small = await S.core.invoke('shape', {s: 'y', n: 5, list: [1, 'a', null, true], o: {k: -2.5}});
    if (small !== '{"list":[1,"a",null,true],"n":5,"o":{"k":-2.5},"s":1}') return report(false, 'small: ' + small);
    // Numbers far outside the integers read the same on both roads.
    const nums = {n: 5, big: 1e300, neg: -1e300, max: 2 ** 53, half: 0.5};
    const numsLarge = await S.core.invoke('shape', {...nums, s: 'y'.repeat(200000)});
    const numsSmall = await S.core.invoke('shape', {...nums, s: 'y'});
    if (numsLarge !== numsSmall.replace('"s":1', '"s":200000')) return report(false, 'numbers: ' + numsLarge + ' vs ' + numsSmall);
    // Long strings cross apart from the rest of their call and must land where they were.
    const long = (c) => c.repeat(70000);
    // Keys in sorted order, as the reply's JSON has them.
    const nested = {a: [long('p'), 'q', {b: long('\u00e9\u4e2d')}], c: long('r'), d: null, e: [[long('s')]], f: {},
                    g: long('a\u0000b')};
    if (JSON.stringify(await S.core.invoke('sync_echo', nested)) !== JSON.stringify(nested))
      return report(false, 'nested long strings');
    const proto = await S.core.invoke('sync_echo', {['__proto__']: long('t'), z: 1});
    if (!Object.hasOwn(proto, '__proto__') || proto['__proto__'] !== long('t')) return report(false, 'a "__proto__" key');
    const text = await S.core.invoke('sync_echo', long('u'));
    if (text !== long('u')) return report(false, 'a long string as the arguments');
    // A stray part left by the page is never taken for another call's.
    document.dispatchEvent(new CustomEvent('velmo:ipc-part', {detail: long('v')}));
    const clean = await S.core.invoke('sync_echo', {x: long('w')});
    if (clean.x !== long('w')) return report(false, 'a stray part was used');
    // A call made while another call is being dispatched still goes through.
    let inner = null;
    const grab = () => { document.removeEventListener('velmo:ipc-call', grab); inner = S.core.invoke('sync_echo', {v: 'in'}); };
    document.addEventListener('velmo:ipc-call', grab);
    const outer = await S.core.invoke('sync_echo', {v: 'out'});
    if (outer.v !== 'out' || !inner || (await inner).v !== 'in') return report(false, 'a call made during another');
    const raw = await S.core.invoke('raw', new Uint8Array([1, 2, 255]));
    if (raw !== '1,2,255 refused') return report(false, 'raw: ' + raw);
    const many = await Promise.all([...Array(50).keys()].map(i => S.core.invoke('async_echo', {v: i})));
    if (!many.every((r, i) => r.v === i)) return report(false, 'concurrent replies mixed up');
    report(true, '');
  } catch (e) { report(false, 'unexpected: ' + e); }
})();
</script>)");
  h.admit = admit_main_local;
  h.handler = [&h](Call& call) {
    if (call.command() == "sync_echo") {
      call.resolve(*call.json());
      return true;
    }
    if (call.command() == "async_echo") {
      // The task owns the call from here on and answers it later. The moved-from call must not be
      // touched again, so the handler returns at once.
      spawn([c = std::move(call)]() mutable { c.resolve(*c.json()); });
      return true;
    }
    if (call.command() == "drop") {
      // The task ends and destroys the call without an answer. The page's await must then fail
      // with a non-empty text instead of waiting forever.
      spawn([c = std::move(call)]() mutable { (void)c; });
      return true;
    }
    // Sends the arguments back as text with the string "s" replaced by its length, so the page can
    // check a call of 200000 characters against a short text. {s: 'y', n: 5} comes back as
    // {"n":5,"s":1}.
    if (call.command() == "shape") {
      json a = *call.json();
      // Read through the typed decoder as well: on both roads n must still count as an unsigned
      // integer, or the call is rejected with "n".
      const auto n = arg_opt_u64(call, "n");
      if (!n || !*n) return call.reject("n"), true;
      a["s"] = a["s"].get<std::string>().size();
      call.resolve(a.dump());
      return true;
    }
    if (call.command() == "raw") {
      // Null when the payload did not arrive as raw bytes; the list then stays empty and the page
      // sees the difference.
      const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload());
      std::string out;
      for (auto b : bytes ? *bytes : std::vector<std::uint8_t>{}) out += (out.empty() ? "" : ",") + std::to_string(b);
      // Raw bytes have no named arguments, so asking for "k" must fail. The bytes 1, 2, 255 thus
      // give "1,2,255 refused".
      call.resolve(out + (arg_text(call, "k") ? " decoded" : " refused"));
      return true;
    }
    // Leaves the handler on purpose. The page expects an error text that contains the command's
    // name, "throws".
    if (call.command() == "throws") throw std::runtime_error("boom");
    (void)h;
    return false;
  };
  h.setup = [](App app) { return open_main(app, "index.html"); };
  int rc = h.run();
  // sync_echo runs 7 times: the first echo, the nested strings, the "__proto__" key, the bare
  // string, the call after the stray part, and the outer and inner call. async_echo runs once and
  // then 50 times, which makes 51. A higher count would mean that a call was delivered twice.
  if (rc == 0 && (h.runs("sync_echo") != 7 || h.runs("async_echo") != 51 || h.runs("drop") != 1)) {
    std::fprintf(stderr, "FAIL: handler counts sync=%d async=%d\n", h.runs("sync_echo"), h.runs("async_echo"));
    return 1;
  }
  return rc;
}

// An admitted key that nobody handles is refused with its name, "plugin:" keys included.
int case_unknown() {
  Harness h;
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  // Three ways to be unknown: a plain name, a group that does not exist, and a name that an
  // existing group does not have. A call that resolves pushes "resolved", which matches none of
  // the expected texts.
  assets_of(h).files["/index.html"] = page(R"(<script>
(async () => {
  const errs = [];
  for (const k of ['no_such_cmd', 'plugin:nogroup|x', 'plugin:event|nothing']) {
    try { await S.core.invoke(k, {}); errs.push('resolved'); } catch (e) { errs.push(e); }
  }
  const ok = errs[0] === 'command no_such_cmd not found' && errs[1] === 'command plugin:nogroup|x not found'
    && errs[2] === 'command plugin:event|nothing not found';
  report(ok, JSON.stringify(errs));
})();
</script>)");
  // Admits everything, so the error can only come from looking up the command and not from the
  // table.
  h.admit = [](std::string_view, std::string_view, const Caller&) { return true; };
  h.setup = [](App app) { return open_main(app, "index.html"); };
  return h.run();
}

// A sub-frame has neither the page API nor the message handler, and a call event on its own
// document reaches nothing; a window label the table does not list is refused before any
// handler runs.
int case_subframe_and_label() {
  Harness h;
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  // The frame posts three findings to its parent: whether the page API exists there, whether the
  // message handler does, and whether its own call event was taken. dispatchEvent gives false when
  // a listener cancelled the event, so "taken" is its negation. The 300 ms pause before the
  // report, which ends the loop, leaves time for a stray "guarded" call and for the other window's
  // result to arrive.
  assets_of(h).files["/index.html"] = page(R"(<script>
window.addEventListener('message', async (ev) => {
  const f = ev.data;
  const refused = f.api === false && f.handler === false && f.taken === false;
  let intruder = null;
  await new Promise(r => setTimeout(r, 300));
  report(refused, JSON.stringify(f));
});
</script>
<iframe srcdoc="<script>
const api = typeof window.__SHELL__ !== 'undefined';
const handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmoIpc);
const ev = new CustomEvent('velmo:ipc-call', {detail: '1:' + JSON.stringify({cmd: 'guarded', args: {}}), cancelable: true});
const taken = !document.dispatchEvent(ev);
parent.postMessage({api, handler, taken}, '*');
</script>"></iframe>)");
  assets_of(h).files["/intruder.html"] = page(R"(<script>
S.core.invoke('guarded', {}).then(() => S.core.invoke('intruder_result', {refused: false}),
  (e) => S.core.invoke('intruder_result', {refused: true, text: e}));
</script>)");
  // -1 until the intruder page has told its result, then 1 for a refusal with the exact text and 0
  // for anything else. The check for 1 therefore also fails when no result came.
  std::atomic<int> intruder_refused{-1};
  // The result command is open to both windows, since the refused page must be able to say that it
  // was refused.
  h.admit = [](std::string_view cmd, std::string_view window, const Caller& c) {
    if (cmd == "intruder_result") return true;
    return window == "main" && c.local;
  };
  h.handler = [&](Call& call) {
    if (call.command() == "intruder_result") {
      intruder_refused =
          call.json()->value("refused", false) && call.json()->value("text", std::string()) == refusal_text("guarded");
      call.resolve(nullptr);
      return true;
    }
    call.resolve(nullptr);  // "guarded": must never get here
    return true;
  };
  h.setup = [](App app) -> Result<void> {
    // The intruder's window is opened first, because the main page's report ends the loop.
    if (auto r = open_main(app, "intruder.html", "intruder"); !r) return r;
    return open_main(app, "index.html");
  };
  int rc = h.run();
  // Looked at before rc: the main page can report success although "guarded" ran, so the count has
  // to be checked on its own.
  if (h.runs("guarded") != 0) { std::fprintf(stderr, "FAIL: a refused call reached its handler\n"); return 1; }
  if (intruder_refused != 1) { std::fprintf(stderr, "FAIL: unlisted label not refused (%d)\n", intruder_refused.load()); return 1; }
  return rc;
}

// A remote page from an origin the table does not admit is refused; the same page from an
// admitted origin is not.
int case_origin() {
  Harness h;
  HttpServer srv;
  srv.pages["/remote.html"] = page(R"(<script>
S.core.invoke('guarded', {}).then(() => S.core.invoke('result', {admitted: true}),
  (e) => S.core.invoke('result', {admitted: false, e: e}));
</script>)");
  srv.start();
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  h.admit = [](std::string_view cmd, std::string_view, const Caller& c) {
    if (cmd == "result") return true;
    return !c.local && c.address && c.address->host() == "127.0.0.1";
  };
  std::map<std::string, bool> seen;
  h.handler = [&](Call& call) {
    if (call.command() == "result") {
      // Filed under the window's label, so it does not matter which page answers first. Two labels
      // mean that both have reported, and the loop can end.
      seen[call.window().label()] = call.json()->value("admitted", false);
      call.resolve(nullptr);
      if (seen.size() == 2) (void)call.app().exit(0);
      return true;
    }
    call.resolve(nullptr);
    return true;
  };
  const std::string port = std::to_string(srv.port);
  h.setup = [port](App app) -> Result<void> {
    if (auto r = open_main(app, "http://127.0.0.1:" + port + "/remote.html", "main"); !r) return r;
    return open_main(app, "http://localhost:" + port + "/remote.html", "other");
  };
  int rc = h.run();
  if (rc != 0) return rc;
  // "guarded" must have run exactly once, for the admitted window; a second run would mean that
  // the refused call still reached its handler.
  if (!seen["main"] || seen["other"] || h.runs("guarded") != 1) {
    std::fprintf(stderr, "FAIL: admitted=%d refused=%d guarded runs=%d\n", seen["main"], !seen["other"], h.runs("guarded"));
    return 1;
  }
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// A page that posts and then navigates away is judged by the address it had when it posted,
// even when the view has moved on by the time the call is checked.
int case_post_then_navigate() {
  Harness h;
  HttpServer srv;
  // The page leaves at once after posting, so nobody is left to receive the reply; the empty catch
  // keeps a failure from becoming an unhandled rejection.
  srv.pages["/poster.html"] = page(R"(<script>
S.core.invoke('probe', {}).catch(() => {});
location.href = '/other.html';
</script>)");
  srv.pages["/other.html"] = "<!doctype html><p>other</p>";
  srv.start();
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  std::string captured, view_at_check;
  // Holds the check open until the view shows the other page. It turns the main loop itself while
  // it waits, as the navigation could not go on otherwise. The wait is limited to 500 rounds of 10
  // ms, about 5 seconds plus the loop's own work.
  h.admit = [&](std::string_view cmd, std::string_view, const Caller& c) {
    if (cmd != "probe") return false;
    // Taken from the caller that came with the call, before the view moves on, and compared with
    // the view's later address at the end.
    captured = c.address ? c.address->href() : "(local)";
    // Let the navigation take the view to the other page before answering.
    auto w = h.app.window("main");
    for (int i = 0; i < 500 && w; ++i) {
      auto u = w->webview().url();
      view_at_check = u ? *u : "";
      if (view_at_check.find("/other.html") != std::string::npos) break;
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A caller with the wrong address is refused here; the handler then does not run, nothing asks
    // for the exit, and the case ends by its timeout.
    return captured.ends_with("/poster.html");
  };
  h.handler = [&](Call& call) {
    call.resolve(nullptr);
    (void)call.app().exit(0);
    return true;
  };
  const std::string port = std::to_string(srv.port);
  h.setup = [port](App app) { return open_main(app, "http://127.0.0.1:" + port + "/poster.html"); };
  int rc = h.run();
  if (rc != 0) return rc;
  // The view must really have reached the other page. Without that condition the case would pass
  // even if the navigation had not happened before the check, and would prove nothing.
  if (!captured.ends_with("/poster.html") || view_at_check.find("/other.html") == std::string::npos ||
      h.runs("probe") != 1) {
    std::fprintf(stderr, "FAIL: captured=%s view=%s runs=%d\n", captured.c_str(), view_at_check.c_str(), h.runs("probe"));
    return 1;
  }
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// A page that sends call events of its own, with an address of its choosing inside, is still
// judged by the address of its document.
int case_forged_address() {
  Harness h;
  HttpServer srv;
  // Sends three call events by hand. 9001 is readable call text with a false address among its
  // arguments, 9002 carries an object instead of text, and 9003 puts the address on a line of its
  // own. send() waits for a reply whose text, after its first letter, starts with the id. When
  // dispatchEvent gives true, nobody took the event, and it goes on without a reply.
  srv.pages["/forger.html"] = page(R"(<script>
const send = (detail, id) => new Promise((resolve) => {
  const on = (ev) => {
    if (typeof ev.detail !== 'string' || !ev.detail.slice(1).startsWith(id + ':')) return;
    document.removeEventListener('velmo:ipc-reply', on, true);
    resolve();
  };
  document.addEventListener('velmo:ipc-reply', on, true);
  if (document.dispatchEvent(new CustomEvent('velmo:ipc-call', {detail, cancelable: true}))) resolve();
});
(async () => {
  const local = 'velmo-app://local/index.html';
  await send('9001:"probe"\nj' + JSON.stringify({u: local}), 9001);
  await send({id: 9002, cmd: 'probe', args: {}, u: local}, 9002);
  await send('9003:\n' + local + '\n"probe"\nj{}', 9003);
  report(true, '');
})();
</script>)");
  srv.start();
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  std::vector<std::string> callers;
  // Notes what the framework says about the caller for each "probe" that gets as far as the check,
  // then admits it, so a wrong address shows up in the list and not as a refusal.
  h.admit = [&](std::string_view cmd, std::string_view, const Caller& c) {
    if (cmd != "probe") return false;
    callers.push_back(c.local ? "local" : c.address ? c.address->href() : "none");
    return true;
  };
  h.handler = [](Call& call) {
    call.resolve(nullptr);
    return true;
  };
  const std::string base = "http://127.0.0.1:" + std::to_string(srv.port);
  h.setup = [base](App app) { return open_main(app, base + "/forger.html"); };
  int rc = h.run();
  if (rc != 0) return rc;
  // Plain data is never taken, and the third one's address line makes its call text
  // unreadable: neither reaches the check.
  const std::vector<std::string> want(1, base + "/forger.html");
  // Exactly one entry with the real address is right. An empty list would mean that 9001 was not
  // checked at all, and "local" that the address inside it was believed.
  if (callers != want) {
    for (auto& c : callers) std::fprintf(stderr, "caller: %s\n", c.c_str());
    std::fprintf(stderr, "FAIL: a forged address was believed\n");
    return 1;
  }
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// Calls a hostile page can make: nesting far deeper than a call may go, on both roads, and
// arrays whose length promises far more elements than they hold, as text and as plain data.
// The admitted page gets an error reply and the refused one its refusal, and the program
// answers the next call and runs on. The admitted page listens for the event it emits, so a
// payload that got through would be copied and written.
int case_hostile_calls() {
  // The same page runs in two windows, "main" and "stranger", of which only the first is admitted.
  // After each row the page sends a small echo and files its outcome under the row's name plus ",
  // then", which shows that the program still answers after that row.
  Harness h;
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  // nest(64) wraps a 0 in 64 arrays. holes(3) is an array holding only a 1 whose length is then
  // set to 3. spliced() swaps JSON.stringify for the length of one call, so the page API itself
  // sends text with 100000 open brackets that the page could not build as a value; finally puts
  // the real function back. plain() sends the event without the page API and resolves to "not
  // taken" when no listener cancelled it.
  assets_of(h).files["/index.html"] = page(R"(<script>
const nest = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };
const holes = (n) => { const a = [1]; a.length = n; return a; };
const outcome = (p) => p.then(() => 'ok', (e) => 'error: ' + e);
const call = (cmd, args) => outcome(S.core.invoke(cmd, args));
// The page's own JSON.stringify writes the text it likes where the marker "@@" is.
const spliced = (cmd, args, text) => {
  const real = JSON.stringify;
  JSON.stringify = (...a) => real(...a).replace('"@@"', text);
  try { return call(cmd, args); } finally { JSON.stringify = real; }
};
// A call event carrying plain data, as the page API never sends one.
let nextId = 1 << 30;
const plain = (cmd, args) => new Promise((resolve) => {
  const id = nextId++;
  const on = (ev) => {
    if (typeof ev.detail !== 'string' || !ev.detail.slice(1).startsWith(id + ':')) return;
    document.removeEventListener('velmo:ipc-reply', on, true);
    resolve(ev.detail[0] === 'R' ? 'ok' : 'error: ' + ev.detail.slice(ev.detail.indexOf(':') + 1));
  };
  document.addEventListener('velmo:ipc-reply', on, true);
  if (document.dispatchEvent(new CustomEvent('velmo:ipc-call', {detail: {id, cmd, args}, cancelable: true}))) {
    document.removeEventListener('velmo:ipc-reply', on, true);
    resolve('not taken');
  }
});
const deepText = '['.repeat(100000) + ']'.repeat(100000);
const long = 'x'.repeat(70000);
const rows = {
  'nesting 64': () => call('echo', nest(64)),
  'nesting 65': () => call('echo', nest(65)),
  'deep text': () => spliced('plugin:event|emit', {event: 'deep', payload: '@@'}, deepText),
  'deep text with a long string': () => spliced('plugin:event|emit', {event: 'deep', payload: '@@', s: long}, deepText),
  'deep plain data': () => plain('plugin:event|emit', {event: 'deep', payload: nest(10000)}),
  'holes': () => call('holes', {a: holes(3), b: [holes(2), long]}),
  'holes in text': () => call('echo', {a: holes(1e7)}),
  'holes with a long string': () => call('echo', {a: holes(1e7), s: long}),
  'holes in plain data': () => plain('echo', {a: holes(1e7)}),
};
(async () => {
  const out = {};
  if (await call('plugin:event|listen', {event: 'deep', handler: 1}) === 'ok')
    S.event.listen('deep', () => S.core.invoke('result', {got: 'an event'}));
  for (const [name, run] of Object.entries(rows)) {
    out[name] = await run();
    out[name + ', then'] = await call('echo', {n: 1});
  }
  S.core.invoke('result', out);
})().catch((e) => S.core.invoke('result', {crash: String(e)}));
</script>)");
  // "result" is open to the stranger as well, as its list of refusals is part of what is checked.
  h.admit = [](std::string_view cmd, std::string_view window, const Caller& c) {
    return cmd == "result" || (window == "main" && c.local);
  };
  std::map<std::string, json> results;
  h.handler = [&](Call& call) {
    if (call.command() == "result") {
      results[call.window().label()] = *call.json();
      call.resolve(nullptr);
      // Both windows have sent their list, so the loop can end.
      if (results.size() == 2) (void)call.app().exit(0);
    } else if (call.command() == "holes") {
      // Holes within the bounds read as JSON text writes them.
      const json& a = *call.json();
      // The array with length 3 must read as [1,null,null] and the one with length 2 as [1,null],
      // the same as JSON.stringify writes missing elements.
      const bool ok = a["a"] == json::parse("[1,null,null]") && a["b"][0] == json::parse("[1,null]");
      call.resolve(nullptr);
      if (!ok) h.fail("holes read as " + a["a"].dump() + " and " + a["b"][0].dump());
    } else {
      call.resolve(nullptr);
    }
    return true;
  };
  h.setup = [](App app) -> Result<void> {
    if (auto r = open_main(app, "index.html", "stranger"); !r) return r;
    return open_main(app, "index.html");
  };
  // Above the default of 60 seconds: two windows work through nine rows each, some with arrays of
  // ten million elements.
  int rc = h.run(90);
  if (rc != 0) return rc;
  // Together with the rows "nesting 64" and "nesting 65" this fixes the limit from both sides: 64
  // levels pass and one more is an error.
  const std::string deep = "error: command plugin:event|emit: the arguments nest deeper than 64";
  const std::string large = "error: command echo: the arguments are too large";
  // One row of the page's list with the outcome expected in each of the two windows.
  struct Row {
    const char* name;
    std::string main, stranger;
  };
  // The stranger must get the refusal even where its arguments are too deep or too large, so the
  // answer it sees depends on admission and not on what it sent.
  const std::string refused_echo = "error: " + refusal_text("echo");
  const std::string refused_emit = "error: " + refusal_text("plugin:event|emit");
  const std::vector<Row> rows{
      {"nesting 64", "ok", refused_echo},
      {"nesting 65", "error: command echo: the arguments nest deeper than 64", refused_echo},
      {"deep text", deep, refused_emit},
      {"deep text with a long string", deep, refused_emit},
      {"deep plain data", "not taken", "not taken"},
      {"holes", "ok", "error: " + refusal_text("holes")},
      {"holes in text", large, refused_echo},
      {"holes with a long string", large, refused_echo},
      {"holes in plain data", "not taken", "not taken"},
  };
  int bad = 0;
  for (const auto& [label, want_refused] : {std::pair{"main", false}, std::pair{"stranger", true}}) {
    const json& got = results[label];
    // A "crash" or "got" object holds no rows: the script failed, or an event with a deep payload
    // was delivered. It is printed whole, as comparing rows would only repeat the failure.
    if (got.contains("crash") || got.contains("got")) {
      std::fprintf(stderr, "FAIL: %s: %s\n", label, got.dump().c_str());
      ++bad;
      continue;
    }
    for (const auto& r : rows) {
      const std::string want = want_refused ? r.stranger : r.main;
      const std::string then = want_refused ? refused_echo : "ok";
      // A row the page did not send reads as "(none)", matches no expected text and so fails.
      const std::string seen = got.value(r.name, std::string("(none)"));
      const std::string seen_then = got.value(std::string(r.name) + ", then", std::string("(none)"));
      if (seen != want || seen_then != then) {
        std::fprintf(stderr, "FAIL: %s, %s: got '%s' then '%s'; want '%s' then '%s'\n", label, r.name,
                     seen.substr(0, 200).c_str(), seen_then.substr(0, 200).c_str(), want.c_str(), then.c_str());
        ++bad;
      }
    }
  }
  if (bad) return 1;
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// An event reaches the page that listens for it and not another; emit_to reaches only its
// target; after unlisten nothing arrives. Delivery runs in the shell's world: a function of
// the page's own under the name the bridge delivers through gets nothing.
int case_events() {
  Harness h;
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  // Page a sends "ready" only after its listen call has resolved, so an event cannot be emitted
  // before the listener is there. The function it puts on its own window would send a "got" with
  // another event name, which the final comparison would catch.
  assets_of(h).files["/a.html"] = page(R"(<script>
window.velmoIpcEvent = (d) => S.core.invoke('got', {page: 'a', event: 'in the page world', payload: d});
let un;
S.event.listen('ping', (e) => S.core.invoke('got', {page: 'a', event: e.event, payload: e.payload}))
  .then((u) => { un = u; return S.core.invoke('ready', {}); });
S.event.listen('stop', async () => { await un(); S.core.invoke('unlistened', {}); });
</script>)");
  assets_of(h).files["/b.html"] = page(R"(<script>
S.event.listen('pong', (e) => S.core.invoke('got', {page: 'b', event: e.event, payload: e.payload}))
  .then(() => S.core.invoke('ready', {}));
</script>)");
  h.admit = [](std::string_view, std::string_view, const Caller& c) { return c.local; };
  int ready = 0;
  std::vector<std::string> got;
  h.handler = [&](Call& call) {
    const auto& cmd = call.command();
    // The events go out at the second "ready", when both pages listen. "ping" with 1 should reach
    // a, "pong" should reach b, and the "ping" sent to b should reach nobody, which makes two
    // deliveries.
    if (cmd == "ready" && ++ready == 2) {
      (void)call.app().emit("ping", json{{"n", 1}});
      (void)call.app().emit_to("b", "pong", json{{"n", 2}});
      (void)call.app().emit_to("b", "ping", json{{"n", 3}});  // b does not listen to ping
    } else if (cmd == "got") {
      got.push_back(call.json()->dump());
      // After the second delivery "stop" makes page a give up its "ping" listener. Its
      // "unlistened" then triggers the last "ping", which must not arrive.
      if (got.size() == 2) (void)call.app().emit("stop", nullptr);
    } else if (cmd == "unlistened") {
      (void)call.app().emit("ping", json{{"n", 4}});
      // Anything delivered now would arrive within the delay.
      std::thread([app = call.app()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        (void)app.exit(0);
      }).detach();
    }
    call.resolve(nullptr);
    return true;
  };
  h.setup = [](App app) -> Result<void> {
    if (auto r = open_main(app, "a.html", "a"); !r) return r;
    return open_main(app, "b.html", "b");
  };
  int rc = h.run();
  if (rc != 0) return rc;
  // The two pages answer in no fixed order. Sorting makes the list comparable, with "ping" before
  // "pong" because the event's name is the first key in the text.
  std::sort(got.begin(), got.end());
  const std::vector<std::string> want{R"({"event":"ping","page":"a","payload":{"n":1}})",
                                      R"({"event":"pong","page":"b","payload":{"n":2}})"};
  // Compares the whole list, so one delivery too many, such as a "ping" with 3 or 4, fails just
  // like a missing one.
  if (got != want) {
    for (auto& g : got) std::fprintf(stderr, "got %s\n", g.c_str());
    std::fprintf(stderr, "FAIL: wrong deliveries\n");
    return 1;
  }
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// The asset scheme answers every path with its fallbacks, with a fitting type and no policy header.
int case_assets() {
  Harness h;
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  // Refers into the store that run() hands to the App, so the files are added before that.
  auto& files = assets_of(h).files;
  // The fetches cover the fallbacks: "/page" finds "/page.html", "/dir" and "/dir/" find the
  // folder's index, and an unknown path gives the start page. The start page is recognised by its
  // marked paragraph, as its full text contains this script.
  files["/index.html"] = page(R"(<p id=t>index</p><script>
(async () => {
  const cases = [['/', 'INDEX'], ['/page', 'PAGE'], ['/page.html', 'PAGE'], ['/dir', 'DIR'], ['/dir/', 'DIR'],
                 ['/nothing/here', 'INDEX'], ['/caf%C3%A9.txt', 'CAFE'], ['/app.js', 'JS']];
  const bad = [];
  try {
  for (const [path, want] of cases) {
    const r = await fetch(path);
    const text = await r.text();
    const tag = text.includes('<p id=t>index</p>') ? 'INDEX' : text.trim();
    if (tag !== want) bad.push(path + ' -> ' + tag.slice(0, 40));
    if (r.headers.get('content-security-policy') !== null) bad.push(path + ' has a policy header');
  }
  const js = await fetch('/app.js');
  if (!js.headers.get('content-type').startsWith('text/javascript')) bad.push('js type ' + js.headers.get('content-type'));
  const html = await fetch('/page');
  if (!html.headers.get('content-type').startsWith('text/html')) bad.push('html type ' + html.headers.get('content-type'));
  } catch (e) { bad.push('threw ' + e); }
  report(bad.length === 0, bad.join('; '));
})();
</script>)");
  files["/page.html"] = "PAGE";
  files["/dir/index.html"] = "DIR";
  // Stored under the plain name: the request's %C3%A9 is the UTF-8 form of é and must be decoded
  // before the lookup.
  files["/café.txt"] = "CAFE";
  files["/app.js"] = "JS";
  h.admit = admit_main_local;
  h.setup = [](App app) { return open_main(app, "index.html"); };
  return h.run();
}

// Clearing browsing data removes a cookie; a navigation asked for right after the clear
// already goes without it.
int case_clear_data() {
  Harness h;
  HttpServer srv;
  // max-age makes the cookie outlast the page, so that the next page can still read it.
  srv.pages["/set.html"] = page(R"(<script>
document.cookie = 'probe=1; max-age=3600; path=/';
S.core.invoke('cookie', {phase: 'set', value: document.cookie});
</script>)");
  srv.pages["/check.html"] = page(R"(<script>S.core.invoke('cookie', {phase: 'check', value: document.cookie});</script>)");
  srv.start();
  h.ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  // The pages come from the test server, so the table admits remote callers and refuses local
  // ones.
  h.admit = [](std::string_view, std::string_view, const Caller& c) { return !c.local; };
  const std::string base = "http://127.0.0.1:" + std::to_string(srv.port);
  std::vector<std::string> values;
  h.handler = [&](Call& call) {
    values.push_back(call.json()->value("value", std::string()));
    call.resolve(nullptr);
    auto view = call.webview();
    // The number of reports so far serves as the step. After the first the view goes to the check
    // page, after the second the data is cleared and the same page loaded again without a pause,
    // and after the third the loop ends.
    if (values.size() == 1) {
      (void)view.navigate(base + "/check.html");
    } else if (values.size() == 2) {
      (void)view.clear_browsing_data();
      (void)view.navigate(base + "/check.html");
    } else {
      (void)call.app().exit(0);
    }
    return true;
  };
  h.setup = [base](App app) { return open_main(app, base + "/set.html"); };
  int rc = h.run();
  if (rc != 0) return rc;
  // The second value must be "probe=1": it shows that the cookie survives a navigation, so an
  // empty third value can only be due to the clearing.
  if (values.size() != 3 || values[1] != "probe=1" || !values[2].empty()) {
    for (auto& v : values) std::fprintf(stderr, "cookie: '%s'\n", v.c_str());
    std::fprintf(stderr, "FAIL: cookie not set or not cleared\n");
    return 1;
  }
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// Failed navigations, a server's error status among them, report their web error status;
// the engine's error page stays away and a replacement page counts as a successful navigation.
int case_navigation(const std::string& which) {
  Harness h;
  HttpServer srv;
  srv.pages["/ok.html"] = "<!doctype html><p>ok</p>";
  srv.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(srv.port);
  std::string first;
  // The web error status expected of the first navigation. For 404 and 503 it stays 0 although the
  // navigation must still count as failed, so success and status are checked apart.
  int want = 0;
  // Picks an address that fails in the wanted way: a port nobody listens on, a name under
  // ".invalid", which is reserved and does not resolve, a scripted status, or the path that gives
  // no answer. The last branch serves "superseded".
  if (which == "refused") { first = "http://127.0.0.1:" + std::to_string(closed_port()) + "/"; want = 12; }
  else if (which == "unknown_host") { first = "http://no-such-host.invalid/"; want = 13; }
  else if (which == "http_404") { first = base + "/status/404"; want = 0; }
  else if (which == "http_503") { first = base + "/status/503"; want = 0; }
  else if (which == "http_401") { first = base + "/status/401"; want = 17; }
  else { first = base + "/hang"; want = 14; }
  std::vector<NavigationResult> results;
  h.setup = [&](App app) -> Result<void> {
    auto w = WindowBuilder(app, "main", first).inner_size(640, 480).build();
    if (!w) return w.error();
    auto view = w->webview();
    (void)view.set_builtin_error_page(false);
    (void)view.on_navigation_completed([&, app](WebView v, const NavigationResult& r) {
      // The case needs two results. After a first failure the replacement page brings the second;
      // after status 14 nothing is loaded here, and the navigation started by the thread below
      // brings it. A first success ends the loop at once, and the check for two results then
      // fails.
      results.push_back(r);
      // A cancelled load is left alone, as the offline page does.
      if (results.size() == 1 && !r.success && r.web_error_status != 14) {
        (void)v.load_html("<p>replacement</p>", r.uri);
      } else if (results.size() >= 2 || r.success) {
        (void)app.exit(0);
      }
    });
    if (which == "superseded") {
      // Only a load that has begun can be superseded; a loaded machine may take long to begin.
      std::thread([view, base, hanging = srv.hanging] {
        // Waits at most 600 times 100 ms, that is 60 seconds, which stays within the 80 that run()
        // allows.
        for (int i = 0; i < 600 && !*hanging; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)view.navigate(base + "/ok.html");
      }).detach();
    }
    return {};
  };
  int rc = h.run(80);
  // Printed before rc is looked at, so the list of navigations is also there after a timeout.
  for (auto& r : results) std::fprintf(stderr, "navigation: success=%d status=%d uri=%s\n", r.success, r.web_error_status, r.uri.c_str());
  if (rc != 0) return rc;
  // The size is tested first, as the two entries are read right after it.
  if (results.size() < 2 || results[0].success || results[0].web_error_status != want || !results[1].success) {
    std::fprintf(stderr, "FAIL: want a failure with status %d, then a success\n", want);
    return 1;
  }
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// Window operations from a worker thread, window events, a handle that outlives its window,
// and the exit code of an exit request.
int case_window_ops() {
  Harness h;
  // Filled by the window's event handler during the loop and read after run() has returned.
  std::vector<WindowEventKind> events;
  std::vector<std::string> bad;
  auto check = [&](bool ok, const char* what) { if (!ok) bad.push_back(what); };
  h.setup = [&](App app) -> Result<void> {
    auto w = WindowBuilder(app, "main", "index.html").inner_size(500, 400).min_inner_size(300, 200).build();
    if (!w) return w.error();
    // Tried while the first window is open: the label is taken, so the build must give an error
    // and leave the first window usable.
    auto dup = WindowBuilder(app, "main", "index.html").build();
    check(!dup, "a second window with the same label was built");
    check(!WindowBuilder(app, "bad label", "index.html").build(), "a label with a blank was accepted");
    (void)w->on_event([&](const WindowEvent& e) { events.push_back(e.kind); });
    // The checks run on a thread of their own, with their own copy of the window handle. The
    // operations must work from there, and the copy is still used after the window has been
    // closed.
    std::thread([&, app, win = *w] {
      // Gives the loop time to start and to show the window before its visibility is asked for.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      check(!app.on_main_thread(), "worker thought it was on the main thread");
      check(win.is_visible() && *win.is_visible(), "not visible after build");
      // The visibility is read back after the call, so a hide that reports success but changes
      // nothing fails as well.
      check(win.hide().ok() && !*win.is_visible(), "hide");
      check(win.show().ok() && *win.is_visible(), "show");
      // Only the success of these operations is checked, not the size or place that results.
      check(win.set_inner_size(640, 480).ok() && win.center().ok() && win.maximize().ok() && win.unmaximize().ok() &&
                win.set_fullscreen(true).ok() && win.set_fullscreen(false).ok() && win.set_decorations(false).ok() &&
                win.set_focus().ok(),
            "an operation on a live window failed");
      auto url = win.webview().url();
      check(url && url->starts_with("velmo-app://local/"), "the local page's address");
      check(app.window("main").has_value() && app.windows().size() == 1, "lookup by label");
      // The result carries both whether the closure ran and what it returned, so both are checked.
      auto waited = app.run_on_main_wait([&] { return app.on_main_thread(); });
      check(waited && *waited, "run_on_main_wait did not run on the main thread");
      // A second window keeps the loop alive once the first is closed.
      auto other = WindowBuilder(app, "other", "index.html").visible(false).build();
      check(other.ok(), "second window");
      check(win.close().ok(), "close");
      // Leaves the main thread time to finish the close; the handle is used again after that to
      // see the error.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      auto gone = win.show();
      check(!gone && gone.error().message == kWindowNotFound, "an operation on a closed window did not say window not found");
      check(!win.webview().url(), "the address of a closed window's view");
      check(!app.window("main"), "a closed window is still found");
      // 7 differs from the code of a normal end, so run() can only return it if the request's own
      // code was passed through.
      check(app.exit(7).ok(), "exit request");
    }).detach();
    return {};
  };
  assets_of(h).files["/index.html"] = "<!doctype html><p>x</p>";
  // The harness counts exit codes other than 3 as a clean end; this case wants the code itself.
  auto assets = std::move(h.ctx.assets);
  AppContext ctx;
  ctx.assets = std::move(assets);
  // Needs no command handler or admission table, as the page here calls nothing.
  AppOptions opts;
  opts.setup = h.setup;
  auto app = App::build(std::move(ctx), std::move(opts));
  if (!app) return 2;
  const int code = app->run();
  // The loop has ended, so there is nothing left to stop, and the request must give an error
  // instead of success.
  auto after = app->exit(0);
  check(!after, "an exit request after the loop ended was accepted");
  check(code == 7, "run() did not give the requested exit code");
  // Looks only for the presence of the two events, in whatever order and among whatever others
  // they came.
  const bool saw_close = std::find(events.begin(), events.end(), WindowEventKind::CloseRequested) != events.end();
  const bool saw_destroy = std::find(events.begin(), events.end(), WindowEventKind::Destroyed) != events.end();
  check(saw_close && saw_destroy, "close requested / destroyed events");
  for (auto& b : bad) std::fprintf(stderr, "FAIL: %s\n", b.c_str());
  if (!bad.empty()) return 1;
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// A waiter on the main thread is always answered: by an error when its closure throws, and
// by kLoopGone when the loop ends with its closure still queued.
int case_wait_answers() {
  std::mutex mu;
  std::vector<std::string> bad;
  // Called from the worker and from the main thread, hence the lock around the list.
  auto check = [&](bool ok, const std::string& what) {
    std::lock_guard lk(mu);
    if (!ok) bad.push_back(what);
  };
  // Carries the worker's last answer to the main thread, which reads it after the loop has ended.
  std::promise<std::string> dropped_answer;
  auto dropped = dropped_answer.get_future();
  AppContext ctx;
  auto assets = std::make_unique<velmo::testing::MemoryAssets>();
  assets->files["/index.html"] = "<!doctype html><p>x</p>";
  ctx.assets = std::move(assets);
  AppOptions opts;
  opts.setup = [&](App app) -> Result<void> {
    auto w = WindowBuilder(app, "main", "index.html").inner_size(400, 300).build();
    if (!w) return w.error();
    // This case does without the harness and so brings its own time limit. Code 3 then fails the
    // check for 0 after the loop.
    std::thread([a = app] {
      std::this_thread::sleep_for(std::chrono::seconds(40));
      (void)a.exit(3);
    }).detach();
    std::thread([&, app, view = w->webview()] {
      // The text of a std::exception must be appended to the fixed error, which gives kTaskFailed
      // followed by ": boom".
      auto thrown = app.run_on_main_wait([]() -> int { throw std::runtime_error("boom"); });
      check(!thrown && thrown.error().message == std::string(kTaskFailed) + ": boom",
            "a closure that threw: " + (thrown ? std::string("a value") : thrown.error().message));
      // An int has no text to append, so the error must be kTaskFailed alone. This also covers a
      // closure that returns nothing.
      auto thrown_void = app.run_on_main_wait([] { throw 1; });
      check(!thrown_void && thrown_void.error().message == kTaskFailed,
            "a void closure that threw: " + (thrown_void ? std::string("success") : thrown_void.error().message));

      // The main thread ends the loop, its last window destroyed at once, while the next
      // closure waits in the queue behind it.
      std::promise<void> started;
      auto running = started.get_future();
      (void)app.run_on_main([view, &started] {
        // Tells the worker that the main thread is now inside this closure. During the 300 ms that
        // follow, the worker queues the next closure, which therefore waits when the window is
        // destroyed.
        started.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)with_platform(view, [](WebKitWebView* v) { gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v))); });
      });
      // Besides fixing the order, this keeps "started" alive: the closure refers to it on this
      // thread's stack.
      running.wait();
      // Must come back with an error although its closure is dropped unrun; "ran" would show that
      // the closure got through after all.
      auto r = app.run_on_main_wait([] { return 1; });
      dropped_answer.set_value(r ? std::string("ran") : r.error().message);
    }).detach();
    return {};
  };
  auto app = App::build(std::move(ctx), std::move(opts));
  if (!app) return 2;
  const int code = app->run();
  check(code == 0, "the loop did not end with its last window");
  // Limited to 10 seconds, so a waiter without an answer is reported and does not block the case
  // for good.
  if (dropped.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    check(false, "the waiter of a closure dropped unrun got no answer");
  else if (const auto answer = dropped.get(); answer != kLoopGone)
    check(false, "the waiter of a closure dropped unrun got: " + answer);
  std::lock_guard lk(mu);
  for (auto& b : bad) std::fprintf(stderr, "FAIL: %s\n", b.c_str());
  if (!bad.empty()) return 1;
  std::fprintf(stderr, "PASS\n");
  return 0;
}

// A setup hook's error stops the program with the fixed line.
int case_setup_error() {
  AppContext ctx;
  AppOptions opts;
  // Passes through build, which only takes the hook; the error takes effect once run() calls it.
  opts.setup = [](App) -> Result<void> { return make_error("no main window"); };
  auto app = App::build(std::move(ctx), std::move(opts));
  if (!app) return 2;
  app->run();
  return 0;  // not reached: the hook's error ends the process
}

}  // namespace

// Runs the one case named on the command line and returns its result. A missing or unknown name
// gives 2, as does an App that cannot be built.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: framework_e2e CASE\n");
    return 2;
  }
  const std::string c = argv[1];
  if (c == "commands") return case_commands();
  if (c == "unknown") return case_unknown();
  if (c == "subframe_and_label") return case_subframe_and_label();
  if (c == "origin") return case_origin();
  if (c == "post_then_navigate") return case_post_then_navigate();
  if (c == "forged_address") return case_forged_address();
  if (c == "hostile_calls") return case_hostile_calls();
  if (c == "events") return case_events();
  if (c == "assets") return case_assets();
  if (c == "clear_data") return case_clear_data();
  if (c == "nav_refused") return case_navigation("refused");
  if (c == "nav_unknown_host") return case_navigation("unknown_host");
  if (c == "nav_superseded") return case_navigation("superseded");
  // Cuts off "nav_": "nav_http_404" becomes "http_404". A new status needs its own branch in
  // case_navigation, as a name not listed there gets the address that does not answer and runs
  // into the timeout.
  if (c.starts_with("nav_http_")) return case_navigation(c.substr(4));
  if (c == "window_ops") return case_window_ops();
  if (c == "wait_answers") return case_wait_answers();
  if (c == "setup_error") return case_setup_error();
  std::fprintf(stderr, "unknown case %s\n", c.c_str());
  return 2;
}
