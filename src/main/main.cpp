#include <cstdio>

#include "main/args.h"
#include "main/signin_modes.h"

int main(int argc, char** argv) {
  const auto args = velmo::shell::collect_arguments(argc, argv);
  velmo::shell::run_signin_mode_if_asked(args);
  std::fputs("velmo-orvanta: the windowed program is not built yet\n", stderr);
  return 0;
}
