// The engine's life and its door: the web profile, the main loop, the queue that other threads
// post to, exit and shut-down, and the table of open windows.
#include "core.h"

#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "velmo/fatal.h"

namespace velmo::framework::detail {
namespace {

// Only an absolute path in the XDG variable counts; a relative or empty one falls through to the
// home folder. An empty HOME is treated like an unset one.
std::string data_root(const char* xdg_var, const char* home_fallback) {
  const char* v = std::getenv(xdg_var);
  if (v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : g_get_home_dir()) + home_fallback;
}

}  // namespace

bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Core::Core(AppContext ctx, AppOptions opts)
    : context(std::move(ctx)), options(std::move(opts)) {}

// fn never runs inside this call, even on the main thread: it waits for drain. An error means that
// fn was not queued and will not run.
Result<void> Core::post(std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard lk(queue_mu_);
    if (!accepting_) return make_error(kLoopGone);
    queue_.push_back(std::move(fn));
    // One wake-up serves a whole burst: three posts before the next drain add one idle source,
    // which then runs all three in order.
    if (!wake_pending_) wake = wake_pending_ = true;
  }
  if (wake) {
    // Keeps the core alive while the wake-up is pending.
    auto* hold = new std::shared_ptr<Core>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &Core::drain, hold,
                    [](gpointer p) { delete static_cast<std::shared_ptr<Core>*>(p); });
  }
  return {};
}

gboolean Core::drain(gpointer p) {
  auto& self = *static_cast<std::shared_ptr<Core>*>(p);
  VELMO_CHECK_MAIN(self->main_thread_);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(self->queue_mu_);
    // The batch runs without the lock, so a task may post again; its new task gets a fresh
    // wake-up. The flag has to be cleared under the same lock as the swap, or a post in between
    // would queue work that nothing wakes the loop for.
    batch.swap(self->queue_);
    self->wake_pending_ = false;
  }
  for (auto& fn : batch) {
    // Exceptions must not unwind into GLib's C frames, and one failing task must not cost the rest
    // of the batch its turn.
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velmo framework: %s: %s\n", kTaskFailed, e.what());
    } catch (...) {
      std::fprintf(stderr, "velmo framework: %s\n", kTaskFailed);
    }
    // Releases what the task captured right after its run instead of at the end of the batch.
    fn = nullptr;
  }
  return G_SOURCE_REMOVE;
}

Result<void> Core::init() {
  VELMO_CHECK_MAIN(main_thread_);
  if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK: no display could be opened");
  const std::string id = context.config.identifier.empty() ? std::string("velmo-desktop") : context.config.identifier;
  // The identifier becomes one path component below, so a slash or a dot name would lead to a
  // different folder.
  if (id.find('/') != std::string::npos || id == "." || id == "..")
    return make_error("the configuration's identifier cannot name a folder: " + id);
  const std::string data_dir = data_root("XDG_DATA_HOME", "/.local/share") + "/" + id;
  const std::string cache_dir = data_root("XDG_CACHE_HOME", "/.cache") + "/" + id;
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0)
    return make_error("cannot create the web view's data folder " + data_dir);

  glib::Object<WebKitWebsiteDataManager> mgr(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  web_context_ = webkit_web_context_new_with_website_data_manager(mgr.get());
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(mgr.get()),
                                               (data_dir + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  install_asset_scheme();
  // Made last, so after a failed init loop_ is still empty and run returns at once.
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  return {};
}

int Core::run() {
  VELMO_CHECK_MAIN(main_thread_);
  if (ran_ || !loop_) return exit_code_;
  ran_ = true;
  auto self = shared_from_this();
  (void)post([self] {
    if (!self->options.setup) return;
    // Stays in place when something other than a std::exception is thrown, since that handler sets
    // nothing.
    Result<void> r = make_error("the setup hook threw");
    try {
      r = self->options.setup(App(self));
    } catch (const std::exception& e) {
      r = make_error(e.what());
    } catch (...) {
    }
    if (!r) {
      fatal_stop("Failed to setup app", "error encountered during setup hook: " + r.error().message);
    }
  });
  g_main_loop_run(loop_.get());
  shutdown();
  return exit_code_;
}

void Core::shutdown() {
  VELMO_CHECK_MAIN(main_thread_);
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lk(queue_mu_);
    accepting_ = false;
    // Swapped out so that the closures are destroyed after the lock is released; one whose
    // destructor posts would otherwise lock queue_mu_ twice on the same thread.
    dropped.swap(queue_);
  }
  // Waiters on these closures learn that the loop is gone.
  dropped.clear();
  exiting_ = true;
  while (!windows_.empty()) {
    // Each destroy erases an entry and invalidates its iterator, so the loop starts from begin()
    // every time.
    auto* e = windows_.begin()->second.get();
    gtk_widget_destroy(e->window);  // window_gone erases it
  }
  // Handlers may hold handles of ours; drop them to break the cycle.
  std::lock_guard lk(groups_mu);
  groups.clear();
  // An App holds a shared_ptr to this Core, so a setup hook that captured one would keep the Core
  // alive.
  options = AppOptions{};
}

// Quitting takes effect once control is back in the loop, so the rest of the batch being drained
// still runs. run then shuts down and returns this code.
void Core::request_exit(int code) {
  VELMO_CHECK_MAIN(main_thread_);
  exit_code_ = code;
  exiting_ = true;
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
  g_main_loop_quit(loop_.get());
}

// The pointer is borrowed and dies with the window. Keep the id across tasks and look it up again.
WindowEntry* Core::find(std::uint64_t id) {
  VELMO_CHECK_MAIN(main_thread_);
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

WindowEntry* Core::find_label(std::string_view label) {
  VELMO_CHECK_MAIN(main_thread_);
  for (auto& [id, e] : windows_)
    if (e->label == label) return e.get();
  return nullptr;
}

// The handles come in ascending id order, the order of the map.
std::vector<Window> Core::list_windows() {
  VELMO_CHECK_MAIN(main_thread_);
  std::vector<Window> out;
  for (auto& [id, e] : windows_) out.push_back(Window(shared_from_this(), e->label, e->id));
  return out;
}

}  // namespace velmo::framework::detail
