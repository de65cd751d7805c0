// The framework's command check: which window, web view and page may call which command.
// No GTK here; the tables are plain data built once at start-up and read-only afterwards.
#pragma once

#include <string>
#include <string_view>

#include "velmo/result.h"

namespace velmo::url { class Url; }

namespace velmo::framework {

// The tables the check reads. Empty tables refuse every call.
struct AccessControl {
  // Filled in by the access-control tables; see config/acl.
};

// Who sent a call: a page of the local asset scheme, or a remote document with the
// address it had when it sent the call.
struct Caller {
  bool local = false;
  const url::Url* address = nullptr;  // the sending document's address; null for local callers
};

// The refusal text for a command: names the command.
std::string refusal_text(std::string_view command);

// Admits or refuses one call before any handler runs. On refusal the error's message is
// refusal_text(command).
Result<void> admit_command(const AccessControl& acl, std::string_view command,
                           std::string_view window_label, std::string_view webview_label,
                           const Caller& caller);

}  // namespace velmo::framework
