// The local asset scheme's lookup rules, free of GTK so they can be checked on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo/framework/context.h"

namespace velmo::framework {

// The scheme and host under which the context's assets are served. Pages there are the
// local callers of the command check.
inline constexpr std::string_view kAssetScheme = "velmo-app";
inline constexpr std::string_view kAssetOrigin = "velmo-app://local";

struct ResolvedAsset {
  std::string key;  // the asset key that answered ("/index.html")
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// The answer for a request path under the asset scheme: drop one trailing "/",
// percent-decode (bytes that do not form UTF-8 become U+FFFD), empty -> "index.html" else
// drop the leading "/", then try the path, path + ".html", path + "/index.html" and
// "index.html". Nothing when none is in the table.
std::optional<ResolvedAsset> resolve_asset(const AssetSource& assets, std::string_view request_path);

// A content type for a name, looking at the bytes only when the name says nothing.
std::string content_type_for(std::string_view name, const std::vector<std::uint8_t>& bytes);

// The address a window opens: http(s) addresses as they are, anything else as a path
// under the asset scheme ("index.html" -> "velmo-app://local/index.html").
std::string window_address(std::string_view address);

}  // namespace velmo::framework
