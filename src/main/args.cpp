#include "main/args.h"

#include "velmo/fatal.h"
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


}  // namespace velmo::shell
