// The process's arguments as UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace velmo::shell {

// All arguments, argument 0 included. An argument that is not valid UTF-8 is a fatal stop.
std::vector<std::string> collect_arguments(int argc, char** argv);

// Writes "message" or "message: detail" to standard error and ends the process at once.
[[noreturn]] void fatal_stop(const std::string& message, const std::string& detail = {});

}  // namespace velmo::shell
