// Contenders for the device lock, and the board they share across processes: an
// exclusive counter that every holder enters under the lock, so two holders at once
// show as a count above one.
#pragma once

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <new>
#include <thread>

#include "velmo/signin/signin_env.h"

namespace velmo_test {

inline bool contend(const std::filesystem::path& dir, int rounds) {
  const auto inside = dir / "inside";
  for (int i = 0; i < rounds; ++i) {
    auto lock = velmo::signin::acquire_device_lock(dir, std::chrono::seconds(60));
    if (!lock) return false;
    const int fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::unlink(inside.c_str());
  }
  return true;
}

// Lives in a file mapped shared by the test and every helper process.
struct LockBoard {
  std::atomic<std::uint32_t> go;        // each rise releases every burst contender at once
  std::atomic<std::uint32_t> finished;  // burst attempts done
  std::atomic<std::int32_t> inside;     // holders inside right now
  std::atomic<std::int32_t> most_inside;
  std::atomic<std::uint32_t> overlaps;  // entries that found another holder inside
  std::atomic<std::uint64_t> entries;   // times a holder got inside
  std::atomic<std::uint32_t> errors;    // acquisitions that failed other than by timing out
  std::atomic<std::int32_t> kill_wanted;  // 1: the next looping holder stays inside to be killed
  std::atomic<std::uint64_t> victim_ino;  // that holder's lock file
  std::atomic<std::int32_t> victim_pid;   // set last, once it is inside for good

  void enter() {
    const std::int32_t now = inside.fetch_add(1) + 1;
    if (now > 1) overlaps.fetch_add(1);
    std::int32_t most = most_inside.load();
    while (now > most && !most_inside.compare_exchange_weak(most, now)) {
    }
    entries.fetch_add(1);
  }
  void leave() { inside.fetch_sub(1); }
};

// Maps the board file; `create` makes it (zeroed) first.
inline LockBoard* map_board(const std::filesystem::path& file, bool create) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0), 0600);
  if (fd < 0) return nullptr;
  if (create && ::ftruncate(fd, sizeof(LockBoard)) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* p = ::mmap(nullptr, sizeof(LockBoard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  return create ? new (p) LockBoard{} : static_cast<LockBoard*>(p);
}

// Cross-process futex on a word of the board (std::atomic::wait is process-private).
inline void wait_for_change(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  const timespec limit{1, 0};
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &limit, nullptr, 0);
}
inline void wake_all(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// One attempt without waiting, as each of several waiters released at the same moment
// makes it; a holder stays inside for `hold`.
inline void attempt_once(LockBoard& board, const std::filesystem::path& dir, std::chrono::microseconds hold) {
  auto lock = velmo::signin::acquire_device_lock(dir, std::chrono::milliseconds(0));
  if (!lock) {
    if (lock.error().kind != static_cast<int>(velmo::signin::LockError::TimedOut)) board.errors.fetch_add(1);
    return;
  }
  board.enter();
  std::this_thread::sleep_for(hold);
  board.leave();
}

}  // namespace velmo_test
