// The main-thread contract of the engine, checked at each entry in every build. Private to
// the library.
#pragma once

#include <thread>

#include "velmo/fatal.h"

namespace velmo::framework::detail {

// Bound to the thread that made it. The check is one comparison of thread ids (a read of the
// thread pointer and a compare), cheap enough to stay on wherever main-thread-only code starts.
class MainThreadChecker {
 public:
  MainThreadChecker() : owner_(std::this_thread::get_id()) {}

  bool current() const noexcept { return std::this_thread::get_id() == owner_; }

  // Stops the process with one line naming entry when called on any other thread: the
  // engine's state and every GTK and WebKit object are unguarded off that thread.
  void check(const char* entry) const {
    if (!current()) [[unlikely]]
      fatal_stop("velmo framework: main-thread-only code ran on another thread", entry);
  }

 private:
  std::thread::id owner_;
};

}  // namespace velmo::framework::detail

// At the entry of a main-thread-only function, naming it.
#define VELMO_CHECK_MAIN(checker) (checker).check(__func__)
