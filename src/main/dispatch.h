// The program's page-command handler: one table of the program's command names, each run
// in place (sync) or as a task on the framework's runtime (async).
#pragma once

#include <optional>
#include <string_view>

#include "velmo/framework/call.h"

namespace velmo::shell {

enum class PageCommand {
  TtsAvailable,
  TtsSpeak,
  TtsStop,
  AppReady,
  GateOpen,
  GateShow,
  OpenAppWindow,
  UpdateBegin,
  UpdateChunk,
  UpdateInstall,
  SigninState,
  WindowCtl,
  OpenWindow,
  SigninMint,
  SigninShare,
  SigninForget,
  SigninForgetHere,
};

enum class CommandRun { Sync, Async };

// The command whose name is exactly `name`, byte for byte; none for anything else.
// Allocates nothing.
std::optional<PageCommand> match_page_command(std::string_view name);
CommandRun command_run(PageCommand command);

// Main thread. Takes the call over and returns true when the command is the program's;
// returns false with the call untouched otherwise, and the framework answers not-found.
bool dispatch_page_command(framework::Call& call);

// The bodies that have no module of their own. Each owns the call and replies once.
// Main thread.
void velmo_app_ready(framework::Call call);
void velmo_gate_open(framework::Call call);  // velmo_gate_show too
void velmo_open_app_window(framework::Call call);

}  // namespace velmo::shell
