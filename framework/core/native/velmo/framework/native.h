// The framework's native side: what hands out GTK, GLib or WebKit types. Opt-in through the
// velmo_framework_native target, for the framework's own command groups, its tests and its
// benchmarks; the program's code stays on the framework's other headers, which carry none.
#pragma once

#include <glib.h>

#include <functional>

#include "velmo/framework/app.h"
#include "velmo/framework/web_error.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velmo::framework {

// Runs fn on the main thread with the platform web view of view (at once when on it).
Result<void> with_platform(const WebView& view, std::function<void(WebKitWebView*)> fn);

// The status for a failed load. tls_flags are the GTlsCertificateFlags reported with a
// certificate failure of the same load (0 when none was).
WebErrorStatus web_error_status(const GError* error, unsigned tls_flags = 0);

}  // namespace velmo::framework
