// The panel page as built in, never the command-line override: wherever the panel's own
// host matters, this is what is compared against.
#pragma once

#include <string>

#include "velmo/settings.h"
#include "velmo/url/url.h"

namespace velmo::shell {

inline const std::string PANEL_URL_BUILTIN =
    std::string("https://") + settings::kAppHost + "/app/orvanta?standalone=1&sv=1.0.0.2";

// PANEL_URL_BUILTIN as the URL parser reads it, parsed once, at the first call. Null only
// when the application host setting makes an address the parser refuses; each caller
// then refuses or skips what needs it. Any thread.
const url::Url* builtin_panel_url();

}  // namespace velmo::shell
