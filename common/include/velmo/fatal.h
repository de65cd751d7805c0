// A failure that leaves nothing to run: one line on standard error, then the process ends at
// once, without its normal shutdown.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmo {

// The status of every fatal stop: what a process ended by SIGABRT reports, without leaving a
// core dump behind for a bad argument or setting.
inline constexpr int kFatalStopStatus = 134;

// Writes "message" or "message: detail" as one line and ends the process.
[[noreturn]] inline void fatal_stop(std::string_view message, std::string_view detail = {}) {
  std::string line(message);
  if (!detail.empty()) {
    line += ": ";
    line += detail;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(kFatalStopStatus);
}

}  // namespace velmo
