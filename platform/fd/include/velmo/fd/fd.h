// Raw file descriptors: one owner each, and writes that finish. Any thread; an Fd is used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "velmo/result.h"

namespace velmo::fd {

// Owns a descriptor (or none, -1) and closes it when it goes. Move-only.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held, if any, and takes fd.
  void reset(int fd = -1);
  // Closes now, so that a failed close (a late write error) is seen: the system's text.
  // The descriptor is gone either way.
  Result<void> close();

 private:
  int fd_ = -1;
};

// Writes every byte, going on after an interruption or a short write. A failure is the
// system's text; a write that makes no progress counts as an I/O error.
Result<void> write_all(int fd, const void* data, std::size_t size);
inline Result<void> write_all(int fd, std::string_view text) { return write_all(fd, text.data(), text.size()); }

}  // namespace velmo::fd
