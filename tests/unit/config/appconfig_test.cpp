/*
 * Builds application contexts from the built-in configuration and compares their fields with fixed
 * expected values. Tests that need another configuration copy builtin_config(), change one field
 * and pass the copy to product_info_for or build_app_context_from. For a bad version the first
 * returns a failed result, while the second ends the process.
 */
#include <gtest/gtest.h>

#include "velmo/appconfig/appconfig.h"
#include "velmo/assets/asset_table.h"
#include "velmo/framework/page_api.h"

namespace {

using namespace velmo;

TEST(AppContext, CarriesTheBuiltInConfigurationAndProductFacts) {
  const framework::AppContext ctx = appconfig::build_app_context(assets::embedded_assets());
  const auto& c = ctx.config;
  EXPECT_EQ(c.product_name, "Velmo-orvanta");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, "io.velmo.desktop.orvanta");
  EXPECT_FALSE(c.publisher.has_value());
  EXPECT_TRUE(c.windows.empty());
  EXPECT_TRUE(c.global_page_api);
  EXPECT_FALSE(c.csp.has_value());
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_EQ(c.webview_install_mode, framework::WebviewInstallMode::DownloadBootstrapper);

  const auto& p = ctx.product_info;
  EXPECT_EQ(p.name, "Velmo-orvanta");
  EXPECT_EQ(p.version.to_string(), "1.0.0");
  EXPECT_EQ(p.version.major, 1u);
  EXPECT_TRUE(p.version.pre_release.empty());
  EXPECT_TRUE(p.version.build_metadata.empty());
  EXPECT_EQ(p.authors, "Velmo");
  EXPECT_EQ(p.description, "Velmo desktop standalone \xE2\x80\x94 orvanta");
  EXPECT_EQ(p.package_id, "velmo_orvanta");

  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->get("/index.html").has_value());

  // The script list is present because global_page_api is true in the built-in configuration; the
  // next test turns the flag off and expects no list.
  ASSERT_TRUE(ctx.page_api_scripts.has_value());
  ASSERT_EQ(ctx.page_api_scripts->size(), 1u);
  EXPECT_EQ(ctx.page_api_scripts->front(), framework::page_api_script());
  EXPECT_FALSE(ctx.page_api_scripts->front().empty());
}

TEST(AppContext, NoPageScriptListWithoutTheGlobalPageApi) {
  auto c = appconfig::builtin_config();
  c.global_page_api = false;
  const framework::AppContext ctx = appconfig::build_app_context_from(c, assets::embedded_assets());
  EXPECT_FALSE(ctx.page_api_scripts.has_value());
}

TEST(AppContext, DefaultIconHasRoundedCornersAndIsConstantData) {
  const framework::AppContext ctx = appconfig::build_app_context(assets::embedded_assets());
  ASSERT_TRUE(ctx.default_icon.has_value());
  const auto& icon = *ctx.default_icon;
  ASSERT_EQ(icon.width, 16u);
  ASSERT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);
  // Not a copy: every context refers to the same bytes.
  EXPECT_EQ(icon.rgba.data(), appconfig::default_window_icon().rgba.data());

  // Pixels are stored row by row, four bytes each with alpha last. For (15, 15) the index is 4 *
  // (15 * 16 + 15) + 3 = 1023, the final byte of the 1024.
  const auto alpha = [&](int x, int y) { return icon.rgba[static_cast<std::size_t>(4 * (y * 16 + x) + 3)]; };
  const int corners[4][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}};
  int partly = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool is_corner = false, next_to_corner = false;
      for (const auto& c : corners) {
        const int dx = std::abs(x - c[0]), dy = std::abs(y - c[1]);
        is_corner |= dx == 0 && dy == 0;
        // True for the two pixels that share an edge with a corner, such as (1, 0) and (0, 1) for
        // (0, 0), which makes 8 in all. The diagonal neighbour (1, 1) has a sum of 2 and must be
        // fully opaque.
        next_to_corner |= dx + dy == 1;
      }
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      if (is_corner) {
        EXPECT_EQ(alpha(x, y), 0);
      } else if (next_to_corner) {
        EXPECT_GT(alpha(x, y), 0);
        EXPECT_LT(alpha(x, y), 255);
        ++partly;
      } else {
        EXPECT_EQ(alpha(x, y), 255);
      }
    }
  }
  EXPECT_EQ(partly, 8);
}

// The tables are the program's own, not the empty ones that refuse everything.
TEST(AppContext, AccessControlAdmitsTheMainWindowsLocalPage) {
  const framework::AppContext ctx = appconfig::build_app_context(assets::embedded_assets());
  framework::Caller local;
  local.local = true;
  EXPECT_TRUE(framework::admit_command(ctx.access_control, "velmo_window_ctl", framework::WindowLabel("main"),
                                      framework::WebviewLabel("main"), local).ok());
  // An unknown key with the same caller and labels is refused, so the admission above is not a
  // blanket one.
  EXPECT_FALSE(framework::admit_command(ctx.access_control, "no_such_command", framework::WindowLabel("main"),
                                       framework::WebviewLabel("main"), local).ok());
}

TEST(AppContext, ContextThreadBodyGivesTheSameRecord) {
  const framework::AppContext ctx = appconfig::context_thread_main(assets::embedded_assets());
  EXPECT_EQ(ctx.product_info.name, "Velmo-orvanta");
  ASSERT_NE(ctx.assets, nullptr);
}

TEST(AppContext, VersionThatDoesNotParseIsRefused) {
  // A version needs three numeric parts: two parts, four parts, a leading v and empty text are
  // refused, and so is an absent version below.
  for (const char* bad : {"1.0", "1.0.0.0", "v1", ""}) {
    auto c = appconfig::builtin_config();
    c.version = bad;
    EXPECT_FALSE(appconfig::product_info_for(c).ok()) << bad;
  }
  auto absent = appconfig::builtin_config();
  absent.version.reset();
  EXPECT_FALSE(appconfig::product_info_for(absent).ok());
}

TEST(AppContextDeathTest, BadVersionIsAFatalStopWithOneLine) {
  auto c = appconfig::builtin_config();
  c.version = "1.x.0";
  // The statement runs in a child process, which has to exit by itself with status 134; being
  // killed by a signal would not match. The anchors ^ and $ ask for this one line on standard
  // error and nothing around it.
  EXPECT_EXIT(appconfig::build_app_context_from(c, assets::embedded_assets()), testing::ExitedWithCode(134),
              "^cannot build the application context: invalid version \"1.x.0\"\n$");
}

}  // namespace
