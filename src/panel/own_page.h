// The own-page gate and the same-host test that the page commands share.
#pragma once

#include "velmo/framework/app.h"
#include "velmo/url/url.h"

namespace velmo::shell {

// True only for window "main" whose web view currently shows an https page on the built-in
// panel address's host (never a command-line override). The address is asked of the main
// thread (at once on it; other threads wait); a view that cannot answer gives false.
// Any thread.
bool is_own_page(const framework::Window& calling);

// True when candidate is https, has a host, and that host equals builtin's, both as the
// URL parser writes them. Port, path, query and fragment play no part. Any thread.
bool same_panel_host(const url::Url& builtin, const url::Url& candidate);

}  // namespace velmo::shell
