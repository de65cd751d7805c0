#include "main/dispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo::shell {
namespace {

TEST(PageCommandTable, EveryNameMatchesExactlyWithItsWayOfRunning) {
  const struct {
    const char* name;
    PageCommand command;
    CommandRun run;
  } cases[] = {
      {"tts_available", PageCommand::TtsAvailable, CommandRun::Sync},
      {"tts_speak", PageCommand::TtsSpeak, CommandRun::Sync},
      {"tts_stop", PageCommand::TtsStop, CommandRun::Sync},
      {"velmo_app_ready", PageCommand::AppReady, CommandRun::Sync},
      {"velmo_gate_open", PageCommand::GateOpen, CommandRun::Sync},
      {"velmo_gate_show", PageCommand::GateShow, CommandRun::Sync},
      {"velmo_open_app_window", PageCommand::OpenAppWindow, CommandRun::Sync},
      {"velmo_update_begin", PageCommand::UpdateBegin, CommandRun::Sync},
      {"velmo_update_chunk", PageCommand::UpdateChunk, CommandRun::Sync},
      {"velmo_update_install", PageCommand::UpdateInstall, CommandRun::Sync},
      {"velmo_signin_state", PageCommand::SigninState, CommandRun::Sync},
      {"velmo_window_ctl", PageCommand::WindowCtl, CommandRun::Async},
      {"velmo_open_window", PageCommand::OpenWindow, CommandRun::Async},
      {"velmo_signin_mint", PageCommand::SigninMint, CommandRun::Async},
      {"velmo_signin_share", PageCommand::SigninShare, CommandRun::Async},
      {"velmo_signin_forget", PageCommand::SigninForget, CommandRun::Async},
      {"velmo_signin_forget_here", PageCommand::SigninForgetHere, CommandRun::Async},
  };
  for (const auto& c : cases) {
    const auto got = match_page_command(c.name);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.command) << c.name;
    EXPECT_EQ(command_run(*got), c.run) << c.name;
  }
}

TEST(PageCommandTable, NearNamesAndUnhandledNamesDoNotMatch) {
  using namespace std::string_literals;
  for (const std::string& name : {"TTS_STOP"s, "tts_stop "s, " tts_stop"s, "tts_sto"s, "tts_stopp"s, "tts_stop\0"s,
                                 "velmo_signin_forget_her"s, "plugin:velmo_app_ready"s, ""s, "pavo_devtools"s,
                                 "pavo_private_window"s, "pavo_set_options"s}) {
    EXPECT_FALSE(match_page_command(name)) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace velmo::shell
