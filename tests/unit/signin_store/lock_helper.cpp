// A second process for the device-lock tests.
//   lock_helper hold DIR MS        take the lock, print "held", keep it MS ms, release
//   lock_helper contend DIR ROUNDS take and release the lock ROUNDS times; exit 3 when
//                                  another holder was inside at the same time
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "lock_contention.h"
#include "net/signin_env.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const std::string mode = argv[1];
  const std::filesystem::path dir = argv[2];
  const long n = std::atol(argv[3]);
  if (mode == "hold") {
    auto lock = velmo::signin::acquire_device_lock(dir, velmo::signin::LOCK_WAIT);
    if (!lock) return 1;
    std::puts("held");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(n));
    return 0;
  }
  if (mode == "contend") return velmo_test::contend(dir, static_cast<int>(n)) ? 0 : 3;
  return 64;
}
