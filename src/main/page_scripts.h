// The initialization scripts that the shell adds to its windows' top frames.
#pragma once

#include <string>
#include <string_view>

namespace velmo::shell {

// A double-quoted script string literal whose value is `text` (UTF-8). Characters that
// would be invisible or change meaning in a script source are escaped as \u{...}.
std::string quote_script_string(std::string_view text);

// The desktop bridge (speech bridge, then scope guard), the same for every window. Compiled
// in from page-scripts/desktop-bridge.js.
const std::string& desktop_bridge_script();

// The main window's script: the page globals, then the desktop bridge.
std::string main_init_script(std::string_view panel_url, std::string_view boot_language);

// The script of every further window: the built-in panel address as the URL parser writes
// it (never a command-line override), then the desktop bridge.
std::string child_init_script();

}  // namespace velmo::shell
