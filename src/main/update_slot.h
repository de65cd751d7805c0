// The update commands' state, registered by the setup before any page can call them.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>

namespace velmo::shell {

struct PendingDownload {
  std::filesystem::path path;
  std::uint64_t total = 0;  // announced size; 0 when none was announced
  std::uint64_t received = 0;
  // Where a successful install moved the file, out of reach of begin and chunk; a further
  // install starts that file again.
  std::optional<std::filesystem::path> installed;
};

struct UpdateSlot {
  UpdateSlot() = default;
  // Moved only while being registered, before any thread shares it: a fresh mutex is right.
  UpdateSlot(UpdateSlot&& other) noexcept : pending(std::move(other.pending)), poisoned(other.poisoned) {}

  std::mutex mutex;
  std::optional<PendingDownload> pending;  // guarded by mutex
  // Set when an exception left a holder of the lock; every command then refuses. Guarded by mutex.
  bool poisoned = false;
};

// Holds the slot's lock; marks the slot poisoned when destroyed by an escaping exception,
// because the content may then be half changed.
class UpdateSlotLock {
 public:
  explicit UpdateSlotLock(UpdateSlot& slot)
      : slot_(slot), lock_(slot.mutex), exceptions_(std::uncaught_exceptions()) {}
  ~UpdateSlotLock() {
    if (std::uncaught_exceptions() > exceptions_) slot_.poisoned = true;
  }
  UpdateSlotLock(const UpdateSlotLock&) = delete;
  UpdateSlotLock& operator=(const UpdateSlotLock&) = delete;

  bool poisoned() const { return slot_.poisoned; }
  std::optional<PendingDownload>& pending() { return slot_.pending; }

 private:
  UpdateSlot& slot_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

}  // namespace velmo::shell
