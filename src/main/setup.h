// The setup hook: runs once on the main thread when the event loop is ready.
#pragma once

#include <string>

#include "velmo/framework/app.h"
#include "velmo/result.h"

namespace velmo::shell {

struct SetupEnv {
  std::string title;
  std::string panel_url;  // as start-up chose it, the command-line override included
};

// Registers the update state, chooses the start address (through the start-up hand-off when
// shared sign-in is on), reads the boot language, builds window "main", installs its offline
// page and, when shared sign-in is still on, arms the sign-out watcher. The error is the
// framework's when window "main" cannot be built.
Result<void> setup_shell(SetupEnv env, framework::App app);

}  // namespace velmo::shell
