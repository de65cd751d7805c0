/*
 * Parses the built-in panel address once, in a thread-safe function-local static, and lends out a
 * pointer to that copy.
 */
#include "panel/panel_url.h"

#include <optional>

namespace velmo::shell {

const url::Url* builtin_panel_url() {
  static const std::optional<url::Url> parsed = []() -> std::optional<url::Url> {
    auto url = url::Url::parse(PANEL_URL_BUILTIN);
    if (!url) return std::nullopt;
    return std::move(*url);
  }();
  return parsed ? &*parsed : nullptr;
}

}  // namespace velmo::shell
