#include "main/dispatch.h"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "main/speech.h"
#include "main/update_commands.h"
#include "main/window_commands.h"
#include "panel/own_page.h"
#include "panel/panel_url.h"
#include "signin/commands.h"
#include "velmo/framework/runtime.h"
#include "velmo/process/process.h"
#include "velmo/url/url.h"

namespace velmo::shell {
namespace {

using Body = void (*)(framework::Call);

struct Entry {
  std::string_view name;
  PageCommand command;
  CommandRun run;
  Body body;
};

constexpr std::array<Entry, 17> kCommands{{
    {"tts_available", PageCommand::TtsAvailable, CommandRun::Sync, &tts_available},
    {"tts_speak", PageCommand::TtsSpeak, CommandRun::Sync, &tts_speak},
    {"tts_stop", PageCommand::TtsStop, CommandRun::Sync, &tts_stop},
    {"velmo_app_ready", PageCommand::AppReady, CommandRun::Sync, &velmo_app_ready},
    {"velmo_gate_open", PageCommand::GateOpen, CommandRun::Sync, &velmo_gate_open},
    {"velmo_gate_show", PageCommand::GateShow, CommandRun::Sync, &velmo_gate_open},
    {"velmo_open_app_window", PageCommand::OpenAppWindow, CommandRun::Sync, &velmo_open_app_window},
    {"velmo_update_begin", PageCommand::UpdateBegin, CommandRun::Sync, &velmo_update_begin},
    {"velmo_update_chunk", PageCommand::UpdateChunk, CommandRun::Sync, &velmo_update_chunk},
    {"velmo_update_install", PageCommand::UpdateInstall, CommandRun::Sync, &velmo_update_install},
    {"velmo_signin_state", PageCommand::SigninState, CommandRun::Sync, &signin_pages::velmo_signin_state},
    {"velmo_window_ctl", PageCommand::WindowCtl, CommandRun::Async, &velmo_window_ctl},
    {"velmo_open_window", PageCommand::OpenWindow, CommandRun::Async, &velmo_open_window},
    {"velmo_signin_mint", PageCommand::SigninMint, CommandRun::Async, &signin_pages::velmo_signin_mint},
    {"velmo_signin_share", PageCommand::SigninShare, CommandRun::Async, &signin_pages::velmo_signin_share},
    {"velmo_signin_forget", PageCommand::SigninForget, CommandRun::Async, &signin_pages::velmo_signin_forget},
    {"velmo_signin_forget_here", PageCommand::SigninForgetHere, CommandRun::Async, &signin_pages::velmo_signin_forget_here},
}};

const Entry* find_entry(std::string_view name) {
  for (const auto& e : kCommands)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace

std::optional<PageCommand> match_page_command(std::string_view name) {
  const Entry* e = find_entry(name);
  return e ? std::optional<PageCommand>(e->command) : std::nullopt;
}

CommandRun command_run(PageCommand command) {
  for (const auto& e : kCommands)
    if (e.command == command) return e.run;
  return CommandRun::Sync;
}

bool dispatch_page_command(framework::Call& call) {
  const Entry* e = find_entry(call.command());
  if (e == nullptr) return false;
  framework::Call owned = std::move(call);
  if (e->run == CommandRun::Sync) {
    e->body(std::move(owned));
    return true;
  }
  // A runtime that no longer takes tasks destroys this one unrun; the call's responder then
  // answers with the framework's dropped-reply text, so the page is never left waiting.
  (void)framework::spawn([body = e->body, c = std::move(owned)]() mutable { body(std::move(c)); });
  return true;
}

void velmo_app_ready(framework::Call call) {
  auto window = framework::arg_window(call);
  if (!window) return call.reject(window.error().message);
  if (!is_own_page(*window)) return call.reject("ready: not the application's own page");
  call.resolve(nullptr);
}

void velmo_gate_open(framework::Call call) {
  auto window = framework::arg_window(call);
  if (!window) return call.reject(window.error().message);
  if (!is_own_page(*window)) return call.reject("gate: not the application's own page");
  auto shown = window->show();
  if (!shown) return call.reject(shown.error().message);
  call.resolve(nullptr);
}

void velmo_open_app_window(framework::Call call) {
  auto address = framework::arg_text(call, "url");
  if (!address) return call.reject(address.error().message);
  const url::Url* builtin = builtin_panel_url();
  if (!builtin) return call.reject("velmo_open_app_window: no panel address");
  const auto target = url::Url::parse(*address);
  if (!target) return call.reject("bad address");
  if (!same_panel_host(*builtin, *target)) return call.reject("foreign host refused");

  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return call.reject(ec.message());
  // The only argument is an https address, so the new instance can never read it as an option.
  auto started = process::spawn_detached(exe.string(), {target->href()}, true);
  if (!started) return call.reject(started.error().message);
  call.resolve(nullptr);
}

}  // namespace velmo::shell
