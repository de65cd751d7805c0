#include "main/signin_modes.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmo/signin/record_store.h"
#include "velmo/signin/signout.h"
#include "velmo/signin/sso_client.h"

namespace velmo::shell {
namespace {

constexpr int EXIT_SIGNOUT_FAILED = 2;

bool has_arg(const std::vector<std::string>& args, std::string_view flag) {
  for (const auto& a : args)
    if (a == flag) return true;
  return false;
}

// One whole line; a stream that goes nowhere is not an error.
void write_line(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

int run_state_mode() {
  // Built as every builder does, though only the vault is used: no lock, no network.
  signin::SigninContext context = signin::make_signin_context();
  const auto loaded = signin::load_shared_record(context.vault);
  // A store failure reads as signed out; its text is never shown.
  const bool signed_in = loaded.ok() && loaded->has_value();
  write_line(stdout, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out") + "\n");
  return 0;
}

int run_signout_mode() {
  signin::SigninContext context = signin::make_signin_context();
  const auto result = signin::sign_out_everywhere(context);
  if (!result) {
    write_line(stderr, "shared sign-in: sign-out failed (" + std::string(result.error().text()) + ")\n");
    return EXIT_SIGNOUT_FAILED;
  }
  write_line(stdout, std::string("shared sign-in: signed out (") +
                         (result->had_record ? "record removed" : "no record") + ")\n");
  return 0;
}

}  // namespace

void run_signin_mode_if_asked(const std::vector<std::string>& args) {
  const bool state = has_arg(args, "--velmo-signin-state");
  if (!state && !has_arg(args, "--velmo-signout")) return;
  // A reader that closed its pipe must not cost us the exit code.
  std::signal(SIGPIPE, SIG_IGN);
  std::exit(state ? run_state_mode() : run_signout_mode());
}

}  // namespace velmo::shell
