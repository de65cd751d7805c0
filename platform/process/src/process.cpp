#include "velmo/process/process.h"

#include <gio/gio.h>

#include "velmo/glib/owned.h"

namespace velmo::process {
namespace {

using Bytes = glib::Owned<GBytes, g_bytes_unref>;

std::vector<const char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(program.c_str());
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

std::string bytes_text(GBytes* bytes) {
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data == nullptr ? "" : data, size);
}

// GSubprocess searches PATH for argv[0], connects standard input to /dev/null unless told
// otherwise and closes every other inherited descriptor in the child.
Result<glib::Object<GSubprocess>> start(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         GSubprocessFlags flags) {
  const auto argv = make_argv(program, args);
  GError* raw = nullptr;
  GSubprocess* proc = g_subprocess_newv(argv.data(), flags, &raw);
  glib::ErrorPtr error(raw);
  if (proc == nullptr)
    return make_error(error ? std::string(error->message) : "cannot start " + program);
  return glib::Object<GSubprocess>(proc);
}

}  // namespace

Result<Captured> run_and_capture(const std::string& program, const std::vector<std::string>& args) {
  auto proc = start(program, args,
                    static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  if (!proc) return proc.error();

  GBytes* out_raw = nullptr;
  GBytes* err_raw = nullptr;
  GError* raw = nullptr;
  // Reads both pipes at once, so a child that fills one cannot block on it, then reaps it.
  const gboolean ok = g_subprocess_communicate(proc->get(), nullptr, nullptr, &out_raw, &err_raw, &raw);
  Bytes out(out_raw), err(err_raw);
  glib::ErrorPtr error(raw);
  if (!ok) return make_error(error ? std::string(error->message) : "cannot read from " + program);

  Captured c;
  c.exit_status = g_subprocess_get_if_exited(proc->get()) ? g_subprocess_get_exit_status(proc->get()) : -1;
  c.out = bytes_text(out.get());
  c.err = bytes_text(err.get());
  return c;
}

Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  auto proc = start(program, args, G_SUBPROCESS_FLAGS_STDIN_INHERIT);
  if (!proc) return proc.error();
  GError* raw = nullptr;
  const gboolean ok = g_subprocess_wait(proc->get(), nullptr, &raw);
  glib::ErrorPtr error(raw);
  if (!ok) return make_error(error ? std::string(error->message) : "cannot wait for " + program);
  return g_subprocess_get_if_exited(proc->get()) ? g_subprocess_get_exit_status(proc->get()) : -1;
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                            bool inherit_stdio) {
  const auto flags = inherit_stdio
                         ? G_SUBPROCESS_FLAGS_STDIN_INHERIT
                         : static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE);
  auto proc = start(program, args, flags);
  if (!proc) return proc.error();
  // Dropping our reference is enough: GLib's worker thread keeps the child watch and
  // reaps the child when it ends.
  return Result<void>::success();
}

}  // namespace velmo::process
