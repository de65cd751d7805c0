// The process's arguments as UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace velmo::shell {

// All arguments, argument 0 included. An argument that is not valid UTF-8 is a fatal stop.
std::vector<std::string> collect_arguments(int argc, char** argv);

}  // namespace velmo::shell
