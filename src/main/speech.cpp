#include "main/speech.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "velmo/process/process.h"
#include "velmo/text/utf8.h"

namespace velmo::shell {
namespace {

// Written only by tts_available; the probe is never repeated.
std::atomic<bool> g_probed{false};
std::atomic<bool> g_available{false};

// Runs the tool's cancel command with the program's own standard streams and waits for it.
// Whether it started, and how it ended, does not matter to any caller.
void cancel_speech() { (void)process::run_and_wait(kSpeechTool, {"-C"}); }

}  // namespace

bool find_speech_tool() {
  auto probe = process::run_and_capture("which", {kSpeechTool});
  return probe && probe->exit_status == 0;
}

std::string cut_speech_text(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == kSpeechTextMax) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

std::string speech_rate_arg(std::optional<float> rate) {
  float r = rate.value_or(1.0f);
  r = std::clamp(r, 0.1f, 2.0f);
  const float y = (r - 1.0f) * 100.0f;
  const float rounded = std::round(y);  // halves away from zero
  std::int32_t n = 0;
  if (rounded >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
    n = std::numeric_limits<std::int32_t>::max();
  else if (rounded <= static_cast<float>(std::numeric_limits<std::int32_t>::min()))
    n = std::numeric_limits<std::int32_t>::min();
  else
    n = static_cast<std::int32_t>(rounded);
  n = std::clamp(n, -100, 100);
  return std::to_string(n);
}

std::string speech_lang_arg(std::string_view lang) {
  return std::string(lang.substr(0, std::min(lang.find('-'), lang.find('_'))));
}

std::vector<std::string> speak_arguments(std::optional<float> rate, const std::optional<std::string>& lang,
                                         std::string text) {
  std::vector<std::string> args{"-r", speech_rate_arg(rate)};
  if (lang) {
    args.emplace_back("-l");
    args.push_back(speech_lang_arg(*lang));
  }
  args.emplace_back("--");
  args.push_back(std::move(text));
  return args;
}

void tts_available(framework::Call call) {
  if (!g_probed.load()) {
    g_available.store(find_speech_tool());
    g_probed.store(true);
  }
  call.resolve(g_available.load());
}

void tts_stop(framework::Call call) {
  if (find_speech_tool()) cancel_speech();
  call.resolve(nullptr);
}

void tts_speak(framework::Call call) {
  auto text = framework::arg_text(call, "text");
  if (!text) return call.reject(text.error().message);
  auto lang = framework::arg_opt_text(call, "lang");
  if (!lang) return call.reject(lang.error().message);
  auto rate = framework::arg_opt_f32(call, "rate");
  if (!rate) return call.reject(rate.error().message);

  if (!find_speech_tool()) return call.reject("no tts backend");
  std::string cut = cut_speech_text(*text);
  if (text::is_blank(cut)) return call.resolve(nullptr);
  cancel_speech();
  auto started = process::spawn_detached(kSpeechTool, speak_arguments(*rate, *lang, std::move(cut)), false);
  if (!started) return call.reject(started.error().message);
  call.resolve(nullptr);
}

}  // namespace velmo::shell
