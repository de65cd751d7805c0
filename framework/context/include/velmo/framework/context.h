// What the framework is started with and keeps for the life of the process.
// Plain data, no GTK: config/ builds it on the context thread, the framework reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmo/framework/acl.h"
#include "velmo/result.h"

namespace velmo::framework {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;     // empty when absent
  std::string build_metadata;  // empty when absent
  std::string to_string() const;  // "1.0.0", "1.2.3-rc.1+b5"
};

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH without leading zeros, then an optional
// "-" pre-release and an optional "+" build metadata, each dot-separated identifiers
// of [0-9A-Za-z-] (numeric pre-release identifiers without leading zeros).
Result<SemVer> parse_semver(std::string_view text);

struct IconImage {
  std::span<const std::uint8_t> rgba;  // 4 bytes a pixel, not premultiplied, rows from the top; constant data
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A window declared in the configuration; the framework would build each before setup.
struct WindowDeclaration {
  std::string label;
  std::string url;
};

enum class WebviewInstallMode { DownloadBootstrapper, FixedRuntime };

struct BuiltinConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> publisher;
  std::vector<WindowDeclaration> windows;
  bool global_page_api = true;
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  WebviewInstallMode webview_install_mode = WebviewInstallMode::DownloadBootstrapper;
  std::string fixed_runtime_path;  // only with FixedRuntime
};

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_id;
};

// The embedded asset table behind its operations, so any table that offers them serves.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual void setup() {}
  // Decompressed bytes of the asset with this key ("/index.html"), or nothing.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every entry as stored (compressed), in slot order.
  virtual std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list() const = 0;
  virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

struct AppContext {
  BuiltinConfig config;
  std::unique_ptr<AssetSource> assets;
  std::optional<IconImage> default_icon;
  ProductInfo product_info;
  AccessControl access_control;
  std::optional<std::vector<std::string>> page_api_scripts;
};

}  // namespace velmo::framework
