// One contender for the device lock: under the lock it creates "inside" exclusively,
// which fails when another holder is inside too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "net/signin_env.h"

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

}  // namespace velmo_test
