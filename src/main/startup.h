// Start-up helpers of the windowed program: environment, panel address, window title,
// the runtime-folder check and the context thread. Main thread, before the event loop,
// unless a function says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velmo/framework/context.h"

namespace velmo::shell {

inline constexpr char kTitlePersian[] = "\u0627\u0631\u0648\u0627\u0646\u062A\u0627";  // "اروانتا"
inline constexpr char kTitleEnglish[] = "Orvanta";

// Sets the variable to "1"; a failure is a fatal stop.
void set_env_to_one(const char* name);

// WEBKIT_DISABLE_DMABUF_RENDERER, then WEBKIT_DISABLE_COMPOSITING_MODE, each set to "1"
// only when absent: a value already there, the empty text included, stays.
void prepare_webkit_environment();

// args[1] exactly as passed when it parses as an https address on the built-in panel's host
// (compared in the parser's normalised form; port, path and the rest play no part);
// otherwise the built-in text. Further arguments are ignored; nothing is reported.
std::string choose_panel_url(const std::vector<std::string>& args);

// The Persian title when the language's primary part (low 10 bits) is Persian (0x29).
std::string window_title_for(std::uint16_t langid);
// window_title_for(the user's interface language).
std::string window_title();

// Only in the fixed-runtime install mode: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER = the folder
// of this executable joined with the configured path. Every other mode leaves it alone.
void apply_fixed_runtime_folder(const framework::BuiltinConfig& config);

// Runs body on a new thread with an 8 MiB stack, named for the context it creates, and
// waits for it. A thread that cannot be started is a fatal stop.
void run_on_context_thread(const std::function<void()>& body);

// The application context, built by the context thread's body from the given assets.
// A failure while it is built ends the process from that thread.
framework::AppContext create_context_on_thread(std::unique_ptr<framework::AssetSource> assets);

}  // namespace velmo::shell
