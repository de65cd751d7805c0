// The speech commands: native speech through the external tool "spd-say" where it is
// installed. All three are synchronous: main thread, reply before return.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo/framework/call.h"

namespace velmo::shell {

inline constexpr char kSpeechTool[] = "spd-say";
inline constexpr std::size_t kSpeechTextMax = 400;  // Unicode scalar values

// "which spd-say" exited 0. Waits for it; output discarded. Any thread.
bool find_speech_tool();

// The first kSpeechTextMax characters of UTF-8 text (all of it when shorter).
std::string cut_speech_text(std::string_view text);
// The rate argument: rate (1.0 when none) clamped to 0.1..2.0, as a percentage offset from
// 1.0, rounded half away from zero; "-90" to "100".
std::string speech_rate_arg(std::optional<float> rate);
// The language up to its first "-" or "_" (possibly empty).
std::string speech_lang_arg(std::string_view lang);
// The speaking command's arguments after the program name. The text follows "--", so a
// text that begins with "-" is spoken, never read as an option.
std::vector<std::string> speak_arguments(std::optional<float> rate, const std::optional<std::string>& lang,
                                         std::string text);

// The command bodies; each owns the call and replies once.
void tts_available(framework::Call call);
void tts_speak(framework::Call call);
void tts_stop(framework::Call call);

}  // namespace velmo::shell
