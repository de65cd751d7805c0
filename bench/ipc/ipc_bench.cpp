// Round trips per second (sequential and concurrent) and MiB/s for a 1 MiB string argument,
// through the framework and through a bare script-message handler, one after the other in
// the same process; prints each figure and the framework's share of the bare rate.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <string>

#include "velmo/framework/framework.h"

using namespace velmo;
using namespace velmo::framework;

namespace {

const char* kBody = R"(
async function measure(call) {
  const r = {};
  for (let i = 0; i < 200; i++) await call('echo', {i});  // warm-up
  let t = performance.now();
  for (let i = 0; i < 2000; i++) await call('echo', {i});
  r.sequential = 2000 / ((performance.now() - t) / 1000);
  t = performance.now();
  await Promise.all([...Array(2000).keys()].map(i => call('echo', {i})));
  r.concurrent = 2000 / ((performance.now() - t) / 1000);
  const big = 'x'.repeat(1 << 20);
  await call('big', {s: big});
  t = performance.now();
  for (let i = 0; i < 30; i++) await call('big', {s: big});
  r.mib_per_s = 30 / ((performance.now() - t) / 1000);
  return r;
}
)";

class Assets final : public AssetSource {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (key != "/index.html") return std::nullopt;
    std::string page = std::string("<!doctype html><script>") + kBody +
                       "measure((c, a) => window.__SHELL__.core.invoke(c, a))"
                       ".then(r => window.__SHELL__.core.invoke('done', r));</script>";
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list() const override { return {}; }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

std::map<std::string, double> framework_result, bare_result;

gboolean bare_message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer app_ptr) {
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
  } else if (command == "done") {
    JSCValue* a = jsc_value_object_get_property(msg, "a");
    for (const char* key : {"sequential", "concurrent", "mib_per_s"}) {
      JSCValue* v = jsc_value_object_get_property(a, key);
      bare_result[key] = jsc_value_to_double(v);
      g_object_unref(v);
    }
    g_object_unref(a);
    static_cast<App*>(app_ptr)->exit(0).ok();
    answer = jsc_value_new_null(ctx);
  } else {
    answer = jsc_value_new_null(ctx);
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The bare engine: its own view and user content manager, the handler in the page's world.
void start_bare(App* app) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(bare_message), app);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 640, 480);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  const std::string page = std::string("<!doctype html><script>") + kBody +
                           "const post = (c, a) => window.webkit.messageHandlers.bare.postMessage({c: c, a: a});"
                           "measure(post).then(r => post('done', r));</script>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://localhost/");
}

}  // namespace

int main() {
  static App app;
  AppContext ctx;
  ctx.config.identifier = "velmo-ipc-bench";
  ctx.assets = std::make_unique<Assets>();
  ctx.page_api_scripts = std::vector<std::string>{page_api_script()};
  AppOptions opts;
  opts.admit = [](std::string_view, std::string_view, std::string_view, const Caller& c) -> Result<void> {
    if (c.local) return {};
    return make_error("refused");
  };
  opts.command_handler = [](Call& call) {
    if (call.command() == "echo") {
      call.resolve(nullptr);
    } else if (call.command() == "big") {
      auto s = arg_text(call, "s");
      call.resolve(s ? s->size() : 0);
    } else if (call.command() == "done") {
      for (auto& [k, v] : call.json()->items()) framework_result[k] = v.get<double>();
      call.resolve(nullptr);
      (void)call.window().hide();  // stays open, so the loop runs on
      start_bare(&app);
    } else {
      return false;
    }
    return true;
  };
  opts.setup = [](App a) -> Result<void> {
    auto w = WindowBuilder(a, "bench", "index.html").inner_size(640, 480).build();
    if (!w) return w.error();
    return {};
  };
  auto built = App::build(std::move(ctx), std::move(opts));
  if (!built) {
    std::fprintf(stderr, "error while running the benchmark: %s\n", built.error().message.c_str());
    return 1;
  }
  app = *built;
  const int code = app.run();
  std::printf("%-24s %14s %14s %8s\n", "figure", "framework", "bare engine", "ratio");
  for (const char* key : {"sequential", "concurrent", "mib_per_s"}) {
    const double f = framework_result[key], b = bare_result[key];
    std::printf("%-24s %14.1f %14.1f %8.2f\n",
                std::string(key) == "mib_per_s" ? "1 MiB argument (MiB/s)" : (std::string(key) + " (calls/s)").c_str(), f, b,
                b > 0 ? f / b : 0.0);
  }
  std::printf("goal: ratio >= 0.90\n");
  return code;
}
