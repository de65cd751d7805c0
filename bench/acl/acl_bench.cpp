// Cost of one command check against the program's tables, beside the dispatcher's own
// exact name match that follows an admitted call. Times are nanoseconds per call.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "velmo/config/acl_tables.h"
#include "velmo/framework/acl.h"

namespace {

using velmo::framework::AccessControl;
using velmo::framework::Caller;
using velmo::framework::WebviewLabel;
using velmo::framework::WindowLabel;

const AccessControl& tables() {
  static const AccessControl acl = velmo::config::build_access_control();
  return acl;
}

const velmo::url::Url& panel() {
  static const velmo::url::Url url =
      velmo::url::Url::parse("https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2").value();
  return url;
}

void BM_CheckAdmitted(benchmark::State& state) {
  const Caller caller{false, &panel()};
  for (auto _ : state) {
    auto r = velmo::framework::admit_command(tables(), "velmo_window_ctl", WindowLabel("main"), WebviewLabel("main"),
                                             caller);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CheckAdmitted)->Unit(benchmark::kNanosecond);

// The worst refusal: the key exists and all four grants are tried.
void BM_CheckRefusedWindow(benchmark::State& state) {
  const Caller caller{false, &panel()};
  for (auto _ : state) {
    auto r = velmo::framework::admit_command(tables(), "velmo_window_ctl", WindowLabel("velmo-game"),
                                             WebviewLabel("velmo-game"), caller);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CheckRefusedWindow)->Unit(benchmark::kNanosecond);

void BM_CheckRefusedUnknownKey(benchmark::State& state) {
  const Caller caller{false, &panel()};
  for (auto _ : state) {
    auto r = velmo::framework::admit_command(tables(), "plugin:window|set_size", WindowLabel("main"),
                                             WebviewLabel("main"), caller);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CheckRefusedUnknownKey)->Unit(benchmark::kNanosecond);

// The start-up step: eleven manifests, 112 keys of four grants, every pattern compiled.
void BM_BuildAccessControl(benchmark::State& state) {
  for (auto _ : state) {
    AccessControl acl = velmo::config::build_access_control();
    benchmark::DoNotOptimize(acl.allowed_commands.size());
  }
}
BENCHMARK(BM_BuildAccessControl)->Unit(benchmark::kMicrosecond);

// The dispatcher's seventeen handled names, matched one by one as a table dispatch does.
constexpr std::array<std::string_view, 17> kHandled = {
    "velmo_window_ctl", "velmo_open_window", "velmo_open_app_window", "velmo_app_ready",
    "velmo_gate_open", "velmo_gate_show", "velmo_update_begin", "velmo_update_chunk",
    "velmo_update_install", "tts_available", "tts_speak", "tts_stop", "velmo_signin_state",
    "velmo_signin_mint", "velmo_signin_share", "velmo_signin_forget", "velmo_signin_forget_here",
};

int match(std::string_view name) {
  for (size_t i = 0; i < kHandled.size(); ++i) {
    if (kHandled[i] == name) return static_cast<int>(i);
  }
  return -1;
}

void BM_DispatchNameMatch(benchmark::State& state) {
  // Cycle through every name and a miss so no single position dominates.
  std::array<std::string_view, 18> names{};
  for (size_t i = 0; i < kHandled.size(); ++i) names[i] = kHandled[i];
  names[17] = "pavo_devtools";
  size_t i = 0;
  for (auto _ : state) {
    std::string_view n = names[i];
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(match(n));
    i = (i + 1) % names.size();
  }
}
BENCHMARK(BM_DispatchNameMatch)->Unit(benchmark::kNanosecond);

}  // namespace
