// Round trips per second (1, 10 and 100 calls in flight, 2000 sent at once) and MiB/s for a 1 MiB string argument,
// through the framework and through a bare script-message handler in the same process. Both
// views stay loaded and the figures are interleaved (framework then bare, bare then framework
// on the next round), so a noisy neighbour hits both sides alike; the figure reported is the
// median over the rounds of each round's framework/bare ratio.
// Needs a display: tests/support/sandbox.sh -- build/bench/ipc/ipc_bench [rounds]
// VELMO_IPC_BENCH_ONLY=framework|bare runs one side only, VELMO_IPC_BENCH_FIGURE=<figure> one
// figure only (for a profiler).
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "velmo/framework/framework.h"
#include "velmo/framework/native.h"

using namespace velmo;
using namespace velmo::framework;

namespace {

// The page side: runFigure(name) measures one figure with call(cmd, args) and gives its rate.
const char* kBody = R"(
const big = 'x'.repeat(1 << 20);
async function inFlight(call, k, n) {
  let sent = 0;
  const t = performance.now();
  const lane = async () => { while (sent < n) await call('echo', {i: sent++}); };
  await Promise.all([...Array(k)].map(lane));
  return n / ((performance.now() - t) / 1000);
}
const figures = {
  warmup: async (call) => {
    for (let i = 0; i < 300; i++) await call('echo', {i});
    await Promise.all([...Array(500).keys()].map(i => call('echo', {i})));
    for (let i = 0; i < 3; i++) await call('big', {s: big});
    return 0;
  },
  // k calls in flight at every moment: each reply sends the next call.
  inflight1: (call) => inFlight(call, 1, 1000),
  inflight10: (call) => inFlight(call, 10, 4000),
  inflight100: (call) => inFlight(call, 100, 8000),
  concurrent: async (call) => {
    // Batches of 2000, as a page that fires many calls at once would; one batch is too short
    // to time on a busy machine.
    const n = 2000, batches = 4, t = performance.now();
    for (let b = 0; b < batches; b++) await Promise.all([...Array(n).keys()].map(i => call('echo', {i})));
    return n * batches / ((performance.now() - t) / 1000);
  },
  big: async (call) => {
    const n = 20, t = performance.now();
    for (let i = 0; i < n; i++) {
      const got = await call('big', {s: big});
      if (got !== big.length) throw new Error('the big argument arrived with length ' + got);
    }
    return n / ((performance.now() - t) / 1000);
  },
};
window.runFigure = (name) => figures[name](call);
)";

const char* kFigures[] = {"inflight1", "inflight10", "inflight100", "concurrent", "big"};

class Assets final : public AssetSource {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (key != "/index.html") return std::nullopt;
    std::string page = std::string("<!doctype html><script>const call = (c, a) => window.__SHELL__.core.invoke(c, a);") +
                       kBody + "call('ready', {});</script>";
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list() const override { return {}; }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

struct Step {
  bool framework;
  std::string figure;
  bool recorded;
};

struct Bench {
  App app;
  bool use_framework = true, use_bare = true;
  int rounds = 11;
  WebKitWebView* framework_view = nullptr;
  WebKitWebView* bare_view = nullptr;
  std::vector<Step> steps;
  std::size_t next = 0;
  bool started = false;
  int code = 0;
  std::map<std::string, std::vector<double>> framework_rates, bare_rates;
};

Bench bench;

void run_next();

void step_done(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  const Step& s = bench.steps[bench.next];
  if (!v) {
    std::fprintf(stderr, "ipc_bench: %s on the %s side failed: %s\n", s.figure.c_str(),
                 s.framework ? "framework" : "bare", err ? err->message : "?");
    if (err) g_error_free(err);
    bench.code = 1;
    bench.app.exit(1).ok();
    return;
  }
  if (s.recorded) (s.framework ? bench.framework_rates : bench.bare_rates)[s.figure].push_back(jsc_value_to_double(v));
  g_object_unref(v);
  ++bench.next;
  run_next();
}

void run_next() {
  if (bench.next == bench.steps.size()) {
    bench.app.exit(bench.code).ok();
    return;
  }
  const Step& s = bench.steps[bench.next];
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "name", "s", s.figure.c_str());
  const char* body = "return await runFigure(name);";
  webkit_web_view_call_async_javascript_function(s.framework ? bench.framework_view : bench.bare_view, body, -1,
                                                 g_variant_dict_end(&d), nullptr, nullptr, nullptr, &step_done,
                                                 nullptr);
}

void maybe_start() {
  if (bench.started) return;
  if (bench.use_framework && !bench.framework_view) return;
  if (bench.use_bare && !bench.bare_view) return;
  bench.started = true;
  auto add = [](bool fw, const std::string& fig, bool rec) {
    if ((fw && bench.use_framework) || (!fw && bench.use_bare)) bench.steps.push_back({fw, fig, rec});
  };
  add(true, "warmup", false);
  add(false, "warmup", false);
  const char* only = std::getenv("VELMO_IPC_BENCH_FIGURE");
  for (int r = 0; r < bench.rounds; ++r)
    for (const char* f : kFigures) {
      if (only && std::strcmp(only, f) != 0) continue;
      const bool first = r % 2 == 0;
      add(first, f, true);
      add(!first, f, true);
    }
  run_next();
}

gboolean bare_message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer view) {
  JSCContext* ctx = jsc_value_get_context(msg);
  JSCValue* answer = nullptr;
  JSCValue* kind = jsc_value_object_get_property(msg, "c");
  gchar* k = jsc_value_to_string(kind);
  const std::string command = k ? k : "";
  g_free(k);
  g_object_unref(kind);
  if (command == "big") {
    JSCValue* a = jsc_value_object_get_property(msg, "a");
    JSCValue* s = jsc_value_object_get_property(a, "s");
    gchar* text = jsc_value_to_string(s);
    answer = jsc_value_new_number(ctx, static_cast<double>(std::strlen(text)));
    g_free(text);
    g_object_unref(s);
    g_object_unref(a);
  } else {
    if (command == "ready") {
      bench.bare_view = WEBKIT_WEB_VIEW(view);
      maybe_start();
    }
    answer = jsc_value_new_null(ctx);
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The bare engine: its own view and user content manager, the handler in the page's world.
void start_bare() {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(bare_message), view);
  g_object_unref(ucm);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 640, 480);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  const std::string page = std::string(
                               "<!doctype html><script>const call = (c, a) => "
                               "window.webkit.messageHandlers.bare.postMessage({c: c, a: a});") +
                           kBody + "call('ready', {});</script>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) bench.rounds = std::max(1, std::atoi(argv[1]));
  if (const char* only = std::getenv("VELMO_IPC_BENCH_ONLY")) {
    bench.use_framework = std::strcmp(only, "bare") != 0;
    bench.use_bare = std::strcmp(only, "framework") != 0;
  }
  AppContext ctx;
  ctx.config.identifier = "velmo-ipc-bench";
  ctx.assets = std::make_unique<Assets>();
  ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  AppOptions opts;
  opts.admit = [](std::string_view, WindowLabel, WebviewLabel, const Caller& c) -> Result<void> {
    if (c.local) return {};
    return make_error("refused");
  };
  opts.command_handler = [](Call& call) {
    if (call.command() == "echo") {
      call.resolve(nullptr);
    } else if (call.command() == "big") {
      auto s = arg_text(call, "s");
      call.resolve(s ? s->size() : 0);
    } else if (call.command() == "ready") {
      (void)with_platform(call.webview(), [](WebKitWebView* v) { bench.framework_view = v; });
      call.resolve(nullptr);
      maybe_start();
    } else {
      return false;
    }
    return true;
  };
  opts.setup = [](App a) -> Result<void> {
    if (bench.use_framework) {
      auto w = WindowBuilder(a, "bench", "index.html").inner_size(640, 480).build();
      if (!w) return w.error();
    }
    if (bench.use_bare) start_bare();
    return {};
  };
  auto built = App::build(std::move(ctx), std::move(opts));
  if (!built) {
    std::fprintf(stderr, "error while running the benchmark: %s\n", built.error().message.c_str());
    return 1;
  }
  bench.app = *built;
  const int code = bench.app.run();
  std::printf("%d rounds, interleaved; medians\n", bench.rounds);
  std::printf("%-24s %12s %12s %8s %14s\n", "figure", "framework", "bare engine", "ratio", "ratio min-max");
  for (const char* key : kFigures) {
    const auto& f = bench.framework_rates[key];
    const auto& b = bench.bare_rates[key];
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(f.size(), b.size()); ++i)
      if (b[i] > 0) ratios.push_back(f[i] / b[i]);
    const std::string figure = key;
    const std::string name = figure == "big"          ? "1 MiB argument (MiB/s)"
                             : figure == "concurrent" ? "2000 at once (calls/s)"
                                                      : figure.substr(8) + " in flight (calls/s)";
    const double lo = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    const double hi = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    std::printf("%-24s %12.1f %12.1f %8.2f %8.2f-%.2f\n", name.c_str(), median(f), median(b), median(ratios), lo, hi);
  }
  std::printf("goal: ratio >= 0.90\n");
  return code;
}
