#include "velmo/fd/fd.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace velmo::fd {
namespace {

std::string error_text(int err) { return std::generic_category().message(err); }

}  // namespace

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<void> Fd::close() {
  if (fd_ < 0) return make_error(error_text(EBADF));
  // Not retried after EINTR: on Linux the descriptor is released whatever close says.
  if (::close(release()) != 0) return make_error(error_text(errno));
  return {};
}

Result<void> write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(error_text(errno));
    if (n == 0) return make_error(error_text(EIO));
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace velmo::fd
