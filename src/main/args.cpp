#include "main/args.h"

#include <cstdio>
#include <cstdlib>

#include "velmo/text/utf8.h"

namespace velmo::shell {

std::vector<std::string> collect_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    std::string arg(argv[i]);
    if (!text::is_valid_utf8(arg)) fatal_stop("argument is not valid Unicode text", "argument " + std::to_string(i));
    args.push_back(std::move(arg));
  }
  return args;
}

void fatal_stop(const std::string& message, const std::string& detail) {
  std::string line = detail.empty() ? message : message + ": " + detail;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(134);
}

}  // namespace velmo::shell
