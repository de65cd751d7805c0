/*
 * Checks that a Result holds either a value or an error, first with the default error type made by
 * make_error and then with an enum of the caller's own, including the void forms that carry no
 * value. A last test pins two built-in host names from the settings.
 */
#include "velmo/result.h"
#include "velmo/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace {

TEST(Result, HoldsValueOrError) {
  velmo::Result<std::unique_ptr<int>> good(std::make_unique<int>(7));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(**good, 7);
  // A unique_ptr cannot be copied, so value() is called on an rvalue to move the pointer out; good
  // is not read after this.
  std::unique_ptr<int> moved = std::move(good).value();
  EXPECT_EQ(*moved, 7);

  velmo::Result<int> bad = velmo::make_error("gone", 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "gone");
  EXPECT_EQ(bad.error().kind, 3);

  velmo::Result<void> done;
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(velmo::Result<void>::failure("no").ok());
}

TEST(Result, CarriesAModuleErrorType) {
  enum class Why { Refused, Gone };
  velmo::Result<std::string, Why> good(std::string("v"));
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, "v");
  velmo::Result<std::string, Why> bad(Why::Gone);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Why::Gone);

  velmo::Result<void, Why> done;
  EXPECT_TRUE(done);
  velmo::Result<void, Why> refused(Why::Refused);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Why::Refused);
}

TEST(Settings, DefaultsAreTheBuiltInHosts) {
  // The hosts below are what the e2e harness's hosts file points at.
  EXPECT_EQ(std::string_view(velmo::settings::kPlatformDomain), "velmo.io");
  EXPECT_EQ(std::string_view(velmo::settings::kAppHost), "app.velmo.io");
}

}  // namespace
