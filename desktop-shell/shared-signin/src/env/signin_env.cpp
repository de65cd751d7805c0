#include "velmo/signin/signin_env.h"

#include "velmo/fd/fd.h"
#include "velmo/text/utf8.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace velmo::signin {
namespace {

// The text with Unicode white space trimmed; none when it is not UTF-8.
std::optional<std::string_view> trimmed_unicode(std::string_view s) {
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return text::trim_white_space(s);
}

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

velmo::Error lock_error(LockError kind, std::string message) {
  return velmo::make_error(std::move(message), static_cast<int>(kind));
}

std::string errno_text(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Creates every missing folder of `dir` with mode 0700; existing folders are success.
velmo::Result<void> make_dirs_private(const std::filesystem::path& dir) {
  std::filesystem::path cur;
  for (const auto& part : dir) {
    cur /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(cur.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return velmo::make_error(errno_text("cannot create the sign-in folder", err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

// The folder, opened once and checked on its descriptor: every later step works inside
// this very folder, whatever its path comes to name meanwhile. A folder that another user
// made, or that leads to one of theirs, could hold their links under our file names, or
// their markers: nothing of ours is read or written there.
velmo::Result<fd::Fd> open_own_folder(const std::filesystem::path& dir) {
  fd::Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return velmo::make_error(errno_text("cannot open the sign-in folder", errno));
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid())
    return velmo::make_error("the sign-in folder belongs to another user");
  return folder;
}

std::int64_t realtime_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool is_stale(const struct stat& st) {
  const std::int64_t age = realtime_ns() - mtime_ns(st);
  return age > std::chrono::duration_cast<std::chrono::nanoseconds>(LOCK_STALE_AGE).count();
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Breaking and releasing remove the lock file by name, and the name may meanwhile have
// passed to a newer holder's file: two waiters that judged one stale file could each
// remove it, the second one removing the lock the first had just created. So every
// removal holds an exclusive flock on the folder itself and removes the file only while
// it still is the one judged (same device and inode; for a break, still stale, since an
// inode may be reused and a slow holder refreshes its file). Creating needs no flock:
// the name can only change hands after a removal. The flock adds no file to the folder
// and stops nothing that programs without it do; theirs still remove by name, as before.
// It is held for two system calls, and nobody waits for it: Busy means another process
// is removing right now.
enum class Removal { Removed, Kept, Busy };

Removal remove_lock_file_if(int dir_fd, const struct stat& judged, bool only_stale) {
  bool flocked = ::flock(dir_fd, LOCK_EX | LOCK_NB) == 0;
  // A file system without flock gets the re-check alone, which is still never worse
  // than removing by name.
  if (!flocked && (errno == EWOULDBLOCK || errno == EINTR)) return Removal::Busy;
  struct stat now {};
  const bool removed = ::fstatat(dir_fd, DEVICE_LOCK_FILE, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, judged) &&
                       (!only_stale || is_stale(now)) && ::unlinkat(dir_fd, DEVICE_LOCK_FILE, 0) == 0;
  if (flocked) ::flock(dir_fd, LOCK_UN);
  return removed ? Removal::Removed : Removal::Kept;
}

}  // namespace

bool shared_signin_enabled() {
  const char* raw = std::getenv("VELMO_SHARED_SIGNIN");
  if (!raw) return true;
  const auto trimmed = trimmed_unicode(raw);
  if (!trimmed) return true;
  return *trimmed != "0";
}

std::uint32_t home_hash(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return static_cast<std::uint32_t>(h);
}

std::string home_hash_hex(std::uint32_t hash) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int k = 7; k >= 0; --k) {
    out[static_cast<std::size_t>(k)] = hex[hash & 0xF];
    hash >>= 4;
  }
  return out;
}

std::filesystem::path signin_dir() {
  if (const char* dir = non_empty_env("VELMO_SIGNIN_DIR")) return std::filesystem::path(dir);
  std::filesystem::path base;
  if (const char* xdg = non_empty_env("XDG_RUNTIME_DIR")) {
    base = xdg;
  } else {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  std::string_view home;
  if (const char* h = std::getenv("HOME"); h && text::is_valid_utf8(h)) home = h;
  return base / ("velmo-signin-" + home_hash_hex(home_hash(home)));
}

// ---- device lock ----

struct DeviceLock::State {
  std::filesystem::path path;
  struct stat created {};
  // Open exactly while held: the inode cannot be reused, so dev+ino identify our file
  // even against another holder in this same process.
  fd::Fd file;
  fd::Fd folder;  // for the removal's flock
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread refresher;

  void refresh_loop() {
    std::unique_lock<std::mutex> lk(m);
    while (!cv.wait_for(lk, LOCK_REFRESH_INTERVAL, [this] { return stop; })) {
      // Touching our own inode is harmless even if the file was broken and replaced.
      ::futimens(file.get(), nullptr);
    }
  }

  void stop_refresher() {
    {
      std::lock_guard<std::mutex> lk(m);
      stop = true;
    }
    cv.notify_all();
    if (refresher.joinable()) refresher.join();
  }
};

DeviceLock::DeviceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
DeviceLock::DeviceLock(DeviceLock&&) noexcept = default;
DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}
DeviceLock::~DeviceLock() { release(); }

const std::filesystem::path& DeviceLock::path() const {
  static const std::filesystem::path none;
  return state_ ? state_->path : none;
}

bool DeviceLock::held() const { return state_ && state_->file.valid(); }

void DeviceLock::release() {
  if (!held()) return;
  state_->stop_refresher();
  // Should a remover keep the flock longer than a retry interval, our file is left to
  // age into a stale one rather than removed unchecked.
  const auto until = std::chrono::steady_clock::now() + LOCK_RETRY_INTERVAL;
  while (remove_lock_file_if(state_->folder.get(), state_->created, false) == Removal::Busy &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state_->file.reset();
  state_->folder.reset();
}

velmo::Result<DeviceLock> acquire_device_lock(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
  if (auto made = make_dirs_private(dir); !made) return lock_error(LockError::Io, made.error().message);
  auto folder = open_own_folder(dir);
  if (!folder) return lock_error(LockError::Io, folder.error().message);
  auto state = std::make_unique<DeviceLock::State>();
  state->path = dir / DEVICE_LOCK_FILE;
  state->folder = std::move(*folder);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    fd::Fd file(::openat(state->folder.get(), DEVICE_LOCK_FILE, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file) {
      (void)fd::write_all(file.get(), std::to_string(::getpid()) + "\n");  // nothing reads it
      ::fstat(file.get(), &state->created);
      state->file = std::move(file);
      try {
        state->refresher = std::thread([s = state.get()] { s->refresh_loop(); });
      } catch (...) {
        // Without a refresher the lock still holds for LOCK_STALE_AGE.
      }
      return DeviceLock(std::move(state));
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) return lock_error(LockError::Io, errno_text("cannot create the lock file", err));

    struct stat st {};
    if (::fstatat(state->folder.get(), DEVICE_LOCK_FILE, &st, AT_SYMLINK_NOFOLLOW) == 0 && is_stale(st) &&
        remove_lock_file_if(state->folder.get(), st, true) == Removal::Removed)
      continue;
    if (std::chrono::steady_clock::now() - start >= wait) return lock_error(LockError::TimedOut, "the device lock is held");
    std::this_thread::sleep_for(LOCK_RETRY_INTERVAL);
  }
}

// ---- sign-out marker ----

std::int64_t parse_signed_out_at(std::string_view content) {
  const auto trimmed = trimmed_unicode(content);
  if (!trimmed || trimmed->empty()) return 0;
  const std::string_view ascii = *trimmed;  // anything else is no digit and fails below
  std::string_view t = ascii;
  if (t.front() == '+') t.remove_prefix(1);
  const std::string_view digits = (!t.empty() && t.front() == '-') ? t.substr(1) : t;
  if (digits.empty()) return 0;
  for (const char c : digits)
    if (c < '0' || c > '9') return 0;
  if (ascii.front() == '+' && t.front() == '-') return 0;
  std::int64_t value = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || p != t.data() + t.size()) return 0;
  return value;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  // Another user's marker would sign us out at will. The file is opened inside the folder
  // that was checked, not by path again, and never waited on: a pipe under its name is no
  // marker.
  auto folder = open_own_folder(dir);
  if (!folder) return 0;
  fd::Fd file(::openat(folder->get(), SIGNED_OUT_AT_FILE, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::string content;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  return parse_signed_out_at(content);
}

}  // namespace velmo::signin
