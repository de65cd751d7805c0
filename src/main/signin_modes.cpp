#include "main/signin_modes.h"

namespace velmo::shell {

void run_signin_mode_if_asked(const std::vector<std::string>&) {}

}  // namespace velmo::shell
