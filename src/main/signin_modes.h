// The two command-line sign-in modes.
#pragma once

#include <string>
#include <vector>

namespace velmo::shell {

// Runs "--velmo-signin-state" or "--velmo-signout" when either is among the arguments
// (argument 0 included) and ends the process with the mode's exit code. Returns when
// neither flag is present.
void run_signin_mode_if_asked(const std::vector<std::string>& args);

}  // namespace velmo::shell
