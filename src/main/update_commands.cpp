#include "main/update_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "main/update_slot.h"
#include "velmo/codesign/codesign.h"
#include "velmo/fatal.h"
#include "velmo/fd/fd.h"
#include "velmo/process/process.h"
#include "velmo/temp_folder.h"

namespace velmo::shell {
namespace update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBadName = "bad installer name";
constexpr const char* kUnsupportedKind = "unsupported installer kind";
constexpr const char* kPoisoned = "state poisoned";
constexpr const char* kNoDownload = "no download in progress";
constexpr const char* kBadBase64 = "bad base64";
constexpr const char* kIncomplete = "incomplete download";
constexpr const char* kSizeMismatch = "size mismatch";
constexpr const char* kSignatureInvalid = "installer signature invalid";
constexpr const char* kStartFailed = "Failed to start installer: ";
// There is no command interpreter that runs these here; said after the signature passed, so
// the page still learns whether the file was genuine.
constexpr const char* kNoWindowsInstaller = "a Windows installer cannot run on this system";

constexpr std::string_view kSuffixes[] = {".exe", ".msi", ".appimage", ".deb"};

std::string errno_text(int err) { return std::generic_category().message(err); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A path as a reply string: anything that is not valid UTF-8 becomes U+FFFD.
nlohmann::json path_reply(const fs::path& p) {
  return nlohmann::json::parse(
      nlohmann::json(p.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void exit_after_installer(framework::App app) {
  std::this_thread::sleep_for(INSTALLER_EXIT_DELAY);
  if (!app.exit(0)) {
    // The loop takes no more requests: end now, as the exit request would have.
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

Result<void> start_installer(const fs::path& path) {
  switch (start_way_for(path)) {
    case StartWay::CommandInterpreter:
      return make_error(kNoWindowsInstaller);
    case StartWay::Itself:
      return process::spawn_detached(path.string(), {}, false);
    case StartWay::FileOpener:
      return process::spawn_detached("xdg-open", {path.string()}, false);
  }
  return make_error(kNoWindowsInstaller);
}

// An installer moved into a fresh private folder of its own, made for one install, before
// it is checked: begin and chunk reach the file only by its old name, so what is verified
// is what is started and nothing writes it afterwards. Unless kept, it goes back under its
// old name, so a refused install leaves the download as it was.
class SealedInstaller {
 public:
  static Result<SealedInstaller> move_in(const fs::path& file) {
    std::string folder = (file.parent_path() / "install-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return make_error(errno_text(errno));
    SealedInstaller sealed(file, fs::path(folder) / file.filename());
    if (::rename(file.c_str(), sealed.path_.c_str()) != 0) {
      const int err = errno;
      ::rmdir(folder.c_str());
      sealed.from_.clear();
      return make_error(errno_text(err));
    }
    // Read-only too, for whoever else might open it by its new name.
    struct stat st {};
    if (::stat(sealed.path_.c_str(), &st) == 0) {
      sealed.mode_ = st.st_mode & 07777;
      ::chmod(sealed.path_.c_str(), sealed.mode_ & ~0222u);
    }
    return sealed;
  }
  SealedInstaller(SealedInstaller&& o) noexcept
      : from_(std::exchange(o.from_, {})), path_(std::move(o.path_)), mode_(o.mode_) {}
  SealedInstaller& operator=(SealedInstaller&&) = delete;
  ~SealedInstaller() {
    if (from_.empty()) return;
    ::chmod(path_.c_str(), mode_);
    if (::rename(path_.c_str(), from_.c_str()) == 0) ::rmdir(path_.parent_path().c_str());
  }
  const fs::path& path() const { return path_; }
  void keep() { from_.clear(); }

 private:
  SealedInstaller(fs::path from, fs::path path) : from_(std::move(from)), path_(std::move(path)) {}
  fs::path from_;  // empty once kept
  fs::path path_;
  mode_t mode_ = 0600;
};

}  // namespace

Result<std::string> sanitize_installer_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  std::string kept;
  for (char c : last) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
    if (keep) kept.push_back(c);
  }
  const auto first = kept.find_first_not_of('.');
  if (first == std::string::npos) return make_error(kBadName);
  const auto end = kept.find_last_not_of('.');
  kept = kept.substr(first, end - first + 1);
  if (kept.size() > INSTALLER_NAME_MAX) return make_error(kBadName);
  return kept;
}

bool has_installer_suffix(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (auto s : kSuffixes)
    if (lower.ends_with(s)) return true;
  return false;
}

Result<std::vector<std::uint8_t>> decode_chunk_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(3 * (text.size() / 4) + 3);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    std::uint32_t v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    else if (c == '=') break;
    else return make_error(kBadBase64);
    bits = (bits << 6) | v;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
      bits &= (1u << pending) - 1;
    }
  }
  return out;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double x = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  return static_cast<std::int32_t>(std::min(std::round(x), 100.0));
}

nlohmann::ordered_json update_progress(std::uint64_t received, std::uint64_t total) {
  return {{"received", received}, {"total", total}, {"percent", update_percent(received, total)}};
}

StartWay start_way_for(const fs::path& installer) {
  const std::string lower = ascii_lower(installer.filename().string());
  if (lower.ends_with(".exe") || lower.ends_with(".msi")) return StartWay::CommandInterpreter;
  if (lower.ends_with(".appimage")) return StartWay::Itself;
  return StartWay::FileOpener;
}

Result<fs::path> prepare_update_folder(const fs::path& temp_root) {
  const fs::path folder = temp_root / kUpdateFolder;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error(errno_text(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return make_error(errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return make_error(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return make_error(folder.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return make_error(errno_text(errno));
  return folder;
}

void update_install_with(framework::Call call, const Verifier& verify) {
  auto app = framework::arg_app(call);
  if (!app) return call.reject(app.error().message);
  auto slot = framework::arg_state<UpdateSlot>(call);
  if (!slot) return call.reject(slot.error().message);

  PendingDownload copy;
  {
    UpdateSlotLock lock(**slot);
    if (lock.poisoned()) return call.reject(kPoisoned);
    if (!lock.pending()) return call.reject(kNoDownload);
    copy = *lock.pending();
  }

  std::error_code ec;
  const auto size = fs::file_size(copy.installed.value_or(copy.path), ec);
  if (ec || size == 0 || size != copy.received) return call.reject(kIncomplete);
  if (copy.total != 0 && copy.total != copy.received) return call.reject(kSizeMismatch);

  std::optional<SealedInstaller> sealed;
  if (!copy.installed) {
    auto moved = SealedInstaller::move_in(copy.path);
    if (!moved) return call.reject(kStartFailed + moved.error().message);
    sealed.emplace(std::move(*moved));
  }
  const fs::path installer = sealed ? sealed->path() : *copy.installed;
  if (!verify(installer)) return call.reject(kSignatureInvalid);
  if (auto started = start_installer(installer); !started)
    return call.reject(kStartFailed + started.error().message);

  if (sealed) {
    sealed->keep();
    UpdateSlotLock lock(**slot);
    if (lock.pending() && lock.pending()->path == copy.path && !lock.pending()->installed)
      lock.pending()->installed = installer;
  }
  try {
    std::thread(exit_after_installer, *app).detach();
  } catch (const std::system_error& e) {
    fatal_stop("failed to start the exit thread", e.what());
  }
  call.resolve(path_reply(installer));
}

}  // namespace update

void velmo_update_begin(framework::Call call) {
  using namespace update;
  auto slot = framework::arg_state<UpdateSlot>(call);
  if (!slot) return call.reject(slot.error().message);
  auto filename = framework::arg_text(call, "filename");
  if (!filename) return call.reject(filename.error().message);
  auto total = framework::arg_opt_u64(call, "total");
  if (!total) return call.reject(total.error().message);

  auto name = sanitize_installer_name(*filename);
  if (!name) return call.reject(name.error().message);
  if (!has_installer_suffix(*name)) return call.reject(kUnsupportedKind);

  const auto temp_root = temp_folder();
  if (!temp_root) return call.reject(temp_root.error().message);
  auto folder = prepare_update_folder(*temp_root);
  if (!folder) return call.reject(folder.error().message);

  const auto path = *folder / *name;
  // O_NOFOLLOW: a link planted under the installer's name is refused, not written through.
  fd::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return call.reject(errno_text(errno));
  if (auto closed = file.close(); !closed) return call.reject(closed.error().message);

  {
    UpdateSlotLock lock(**slot);
    if (lock.poisoned()) return call.reject(kPoisoned);
    lock.pending() = PendingDownload{path, total->value_or(0), 0};
  }
  call.resolve(path_reply(path));
}

void velmo_update_chunk(framework::Call call) {
  using namespace update;
  auto app = framework::arg_app(call);
  if (!app) return call.reject(app.error().message);
  auto slot = framework::arg_state<UpdateSlot>(call);
  if (!slot) return call.reject(slot.error().message);
  auto data = framework::arg_text(call, "data");
  if (!data) return call.reject(data.error().message);

  auto bytes = decode_chunk_base64(*data);
  if (!bytes) return call.reject(bytes.error().message);

  std::uint64_t received = 0, total = 0;
  {
    UpdateSlotLock lock(**slot);
    if (lock.poisoned()) return call.reject(kPoisoned);
    if (!lock.pending()) return call.reject(kNoDownload);
    PendingDownload& pending = *lock.pending();
    fd::Fd file(::open(pending.path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return call.reject(errno_text(errno));
    if (auto wrote = fd::write_all(file.get(), bytes->data(), bytes->size()); !wrote)
      return call.reject(wrote.error().message);
    if (auto closed = file.close(); !closed) return call.reject(closed.error().message);
    pending.received += bytes->size();
    received = pending.received;
    total = pending.total;
  }

  (void)app->emit(kProgressEvent, update_progress(received, total));  // a lost event fails nothing
  call.resolve(received);
}

void velmo_update_install(framework::Call call) {
  update::update_install_with(std::move(call),
                              [](const std::filesystem::path& p) { return codesign::verify_installer(p); });
}

}  // namespace velmo::shell
