// The sign-in environment: the shared sign-in switch, the per-user sign-in folder, the
// device lock in it ("device.lock") and the sign-out marker ("signed-out-at").
//
// The folder and its two files are an exchange format with the maker's other desktop
// programs. None of these functions writes a diagnostic line; environment variables
// are read anew at every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "velmo/result.h"

namespace velmo::signin {

inline constexpr char DEVICE_LOCK_FILE[] = "device.lock";
inline constexpr char SIGNED_OUT_AT_FILE[] = "signed-out-at";
inline constexpr std::chrono::milliseconds LOCK_WAIT{3000};
inline constexpr std::chrono::milliseconds LOCK_RETRY_INTERVAL{40};
inline constexpr std::chrono::seconds LOCK_STALE_AGE{20};
// How often a held lock's file gets a fresh last-write time, so that a holder working
// past LOCK_STALE_AGE is not broken as stale.
inline constexpr std::chrono::seconds LOCK_REFRESH_INTERVAL{5};

// False exactly when VELMO_SHARED_SIGNIN, trimmed of Unicode white space, is "0".
bool shared_signin_enabled();

// VELMO_SIGNIN_DIR when set and not empty; else XDG_RUNTIME_DIR (or the temporary
// folder) joined with "velmo-signin-" + home_hash_hex(HOME). Creates nothing.
std::filesystem::path signin_dir();
// Low 32 bits of the 64-bit FNV-1a of the bytes.
std::uint32_t home_hash(std::string_view bytes);
std::string home_hash_hex(std::uint32_t hash);

// Error kinds of acquire_device_lock (velmo::Error::kind). Callers treat both as busy.
enum class LockError { TimedOut = 1, Io = 2 };

// A held device lock. Move-only; released on destruction. While held, a small thread
// refreshes the lock file's last-write time every LOCK_REFRESH_INTERVAL. The file stays
// open while held, so its inode cannot be reused; release removes the file only when
// it is still that inode, so a file re-created by another holder (in this process or
// another) stays.
// Thread: owned and released by one thread at a time.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&&) noexcept;
  DeviceLock& operator=(DeviceLock&&) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  const std::filesystem::path& path() const;
  bool held() const;
  // Never fails; a second call does nothing.
  void release();

  struct State;

 private:
  explicit DeviceLock(std::unique_ptr<State> state);
  friend velmo::Result<DeviceLock> acquire_device_lock(const std::filesystem::path&, std::chrono::milliseconds);
  std::unique_ptr<State> state_;
};

// Creates the folder (mode 0700) and takes the lock, breaking a lock file older than
// LOCK_STALE_AGE; tries every LOCK_RETRY_INTERVAL until `wait` has passed (the first
// attempt always happens). A break removes only the file judged stale, and of several
// callers breaking at once only one succeeds. A folder owned by another user is Io.
// error().kind is a LockError; its text is never shown.
velmo::Result<DeviceLock> acquire_device_lock(const std::filesystem::path& dir, std::chrono::milliseconds wait);

// The marker's value, or 0 when missing, unreadable, not a signed 64-bit integer, or in a
// folder owned by another user.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);
// The marker's value parsed from file content (the same rules).
std::int64_t parse_signed_out_at(std::string_view content);

}  // namespace velmo::signin
