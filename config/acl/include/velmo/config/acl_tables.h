// The program's access-control tables: the permission manifests and the command grants of
// its one capability, expanded at start-up from the compact constant description in
// acl_tables.cpp.
#pragma once

#include "velmo/framework/acl.h"

namespace velmo::config {

// The eleven permission manifests. Pure construction of constant data; no failure.
framework::ManifestTable build_permission_manifests();

// The whole run-time record: the manifests, then the capability's allowed commands with
// their empty companions. Thread: the context thread, once. A window-label or origin
// pattern that does not compile is a fatal stop (a line on standard error, then abort).
framework::AccessControl build_access_control();

namespace detail {
// One origin text compiled for the grants; a text that does not compile is a fatal stop.
framework::OriginPattern compile_origin_or_stop(const std::string& text);
}  // namespace detail

}  // namespace velmo::config
