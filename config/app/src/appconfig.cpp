#include "velmo/appconfig/appconfig.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmo/config/acl_tables.h"
#include "velmo/framework/page_api.h"
#include "velmo/fatal.h"

namespace velmo::appconfig {
namespace {

// The emblem: a ring on a blue square with rounded corners.
constexpr std::array<std::uint8_t, 4 * kIconSize * kIconSize> make_icon() {
  std::array<std::uint8_t, 4 * kIconSize * kIconSize> px{};
  constexpr int n = static_cast<int>(kIconSize);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Twice the distance from the centre (7.5, 7.5), squared, in whole numbers.
      const int dx = 2 * x - (n - 1), dy = 2 * y - (n - 1);
      const int d2 = dx * dx + dy * dy;
      const bool ring = d2 >= 6 * 6 && d2 <= 10 * 10;
      const int ex = x == 0 || x == n - 1, ey = y == 0 || y == n - 1;
      const int near_x = x == 1 || x == n - 2, near_y = y == 1 || y == n - 2;
      std::uint8_t alpha = 0xFF;
      if (ex && ey) alpha = 0x00;                                  // corner
      else if ((ex && near_y) || (ey && near_x)) alpha = 0x80;     // next to a corner
      std::uint8_t* p = &px[static_cast<std::size_t>(4 * (y * n + x))];
      p[0] = ring ? 0xFF : 0x1E;
      p[1] = ring ? 0xFF : 0x5A;
      p[2] = ring ? 0xFF : 0xB4;
      p[3] = alpha;
    }
  }
  return px;
}

constexpr auto kIconPixels = make_icon();

}  // namespace

framework::BuiltinConfig builtin_config() {
  framework::BuiltinConfig c;
  c.product_name = "Velmo-orvanta";
  c.version = "1.0.0";
  c.identifier = "io.velmo.desktop.orvanta";
  c.publisher = std::nullopt;
  c.windows = {};
  c.global_page_api = true;
  c.csp = std::nullopt;
  c.freeze_prototype = false;
  c.webview_install_mode = framework::WebviewInstallMode::DownloadBootstrapper;
  return c;
}

Result<framework::ProductInfo> product_info_for(const framework::BuiltinConfig& config) {
  auto version = framework::parse_semver(config.version.value_or(""));
  if (!version) return version.error();
  framework::ProductInfo info;
  info.name = config.product_name.value_or("");
  info.version = std::move(*version);
  info.authors = "Velmo";
  info.description = "Velmo desktop standalone \u2014 orvanta";
  info.package_id = "velmo_orvanta";
  return info;
}

framework::IconImage default_window_icon() {
  return framework::IconImage{std::span<const std::uint8_t>(kIconPixels), kIconSize, kIconSize};
}

framework::AppContext build_app_context_from(framework::BuiltinConfig config,
                                             std::unique_ptr<framework::AssetSource> assets) {
  auto info = product_info_for(config);
  if (!info) velmo::fatal_stop("cannot build the application context", info.error().message);

  framework::AppContext ctx;
  ctx.access_control = config::build_access_control();
  ctx.config = std::move(config);
  ctx.assets = std::move(assets);
  ctx.default_icon = default_window_icon();
  ctx.product_info = std::move(*info);
  // With the global page API on, every web view gets the framework's page API script.
  if (ctx.config.global_page_api) ctx.page_api_scripts = std::vector<std::string>{framework::page_api_script()};
  return ctx;
}

framework::AppContext build_app_context(std::unique_ptr<framework::AssetSource> assets) {
  return build_app_context_from(builtin_config(), std::move(assets));
}

framework::AppContext context_thread_main(std::unique_ptr<framework::AssetSource> assets) {
  return build_app_context(std::move(assets));
}

}  // namespace velmo::appconfig
