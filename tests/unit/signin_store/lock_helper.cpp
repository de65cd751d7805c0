// A second process for the device-lock tests.
//   lock_helper hold DIR MS          take the lock, print "held", keep it MS ms, release
//   lock_helper contend DIR ROUNDS   take and release the lock ROUNDS times; exit 3 when
//                                    another holder was inside at the same time
//   lock_helper burst DIR BOARD N    N times: wait for the board's go to rise, then one
//                                    attempt without waiting (see attempt_once)
//   lock_helper stress DIR BOARD T   T threads take the lock in a loop with work inside,
//                                    T more make one attempt at each rise of go; runs
//                                    until killed. A looping holder that finds kill_wanted
//                                    set stays inside and names itself on the board.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lock_contention.h"
#include "velmo/signin/signin_env.h"

namespace {

using velmo_test::LockBoard;
using std::chrono::microseconds;

void loop_holding(LockBoard& board, const std::filesystem::path& dir, unsigned seed) {
  std::minstd_rand rnd(seed);
  for (;;) {
    auto lock = velmo::signin::acquire_device_lock(dir, velmo::signin::LOCK_WAIT);
    if (!lock) {
      if (lock.error().kind != static_cast<int>(velmo::signin::LockError::TimedOut)) board.errors.fetch_add(1);
      continue;
    }
    board.enter();
    if (int one = 1; board.kill_wanted.compare_exchange_strong(one, 0)) {
      struct stat st {};
      if (::stat(lock->path().c_str(), &st) != 0) board.errors.fetch_add(1);
      board.victim_ino = st.st_ino;
      board.victim_pid = ::getpid();
      for (;;) ::pause();
    }
    std::this_thread::sleep_for(microseconds(rnd() % 1000));
    board.leave();
    lock->release();
    std::this_thread::sleep_for(microseconds(1000 + rnd() % 4000));
  }
}

// `seen`: the value of go before the first burst.
void burst(LockBoard& board, const std::filesystem::path& dir, long rounds, microseconds hold, std::uint32_t seen) {
  for (long r = 0; r < rounds; ++r) {
    while (board.go.load() == seen) velmo_test::wait_for_change(board.go, seen);
    seen = board.go.load();
    velmo_test::attempt_once(board, dir, hold);
    board.finished.fetch_add(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 4) return 64;
  const std::string mode = argv[1];
  const std::filesystem::path dir = argv[2];
  if (mode == "hold" || mode == "contend") {
    const long n = std::atol(argv[3]);
    if (mode == "contend") return velmo_test::contend(dir, static_cast<int>(n)) ? 0 : 3;
    auto lock = velmo::signin::acquire_device_lock(dir, velmo::signin::LOCK_WAIT);
    if (!lock) return 1;
    std::puts("held");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(n));
    return 0;
  }
  if (argc != 5) return 64;
  LockBoard* board = velmo_test::map_board(argv[3], false);
  if (!board) return 2;
  const long n = std::atol(argv[4]);
  if (mode == "burst") {
    burst(*board, dir, n, std::chrono::milliseconds(2), 0);
    return 0;
  }
  if (mode == "stress") {
    std::vector<std::thread> threads;
    for (long t = 0; t < n; ++t) {
      threads.emplace_back(loop_holding, std::ref(*board), dir, static_cast<unsigned>(::getpid() * 31 + t));
      threads.emplace_back(burst, std::ref(*board), dir, LONG_MAX, microseconds(500), board->go.load());
    }
    for (auto& t : threads) t.join();
    return 0;
  }
  return 64;
}
