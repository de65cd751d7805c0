// Child processes. The program is looked up on PATH; children inherit the environment
// and no descriptor beyond standard input, output and error.
// Any thread; each call is independent.
#pragma once

#include <string>
#include <vector>

#include "velmo/result.h"

namespace velmo::process {

struct Captured {
  int exit_status = -1;  // the code the child exited with; -1 when a signal ended it
  std::string out;       // standard output, bytes as written
  std::string err;       // standard error, bytes as written
};

// Runs program with args (argument 0 is program itself), standard input connected to
// nothing, both output pipes read together to their end, and waits for it. Fails when it
// cannot be started or read; a non-zero exit is a success with that status.
Result<Captured> run_and_capture(const std::string& program, const std::vector<std::string>& args);

// Runs program with args on this process's standard streams and waits for it. Gives the
// exit status as run_and_capture does; fails only when it cannot be started or waited for.
Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args);

// Starts program with args and returns at once, keeping no handle: the child is reaped
// when it ends. With inherit_stdio the child shares this process's standard streams;
// without, its input is empty and its output dropped.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                            bool inherit_stdio);

}  // namespace velmo::process
