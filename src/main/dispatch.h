// The program's page-command handler.
#pragma once

#include "velmo/framework/call.h"

namespace velmo::shell {

// Main thread. Takes the call over and returns true when the command is the program's;
// returns false (the call untouched) otherwise, and the framework answers not-found.
bool dispatch_page_command(framework::Call& call);

}  // namespace velmo::shell
