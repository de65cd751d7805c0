// The build step run over a folder of several files: every file comes back under its key,
// whatever its folder depth or the characters of its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "velmo/assets/asset_table.h"

namespace velmo::assets {
const AssetTable& fixture_asset_table();  // generated from fixture-frontend/
}

namespace {

namespace fs = std::filesystem;
using namespace velmo::assets;

const fs::path kFixture = fs::path(VELMO_SOURCE_DIR) / "tests/unit/config/fixture-frontend";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GeneratedTable, EveryFileComesBackUnderItsKey) {
  const AssetTable& t = fixture_asset_table();
  std::set<std::string> want_keys;
  for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
    if (!e.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(e.path(), kFixture).generic_string();
    want_keys.insert(key);
    const auto got = t.get_asset(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(std::string(got->begin(), got->end()), slurp(e.path())) << key;
  }
  ASSERT_GE(want_keys.size(), 8u);

  std::set<std::string> listed;
  for (const auto& [key, bytes] : t.list_assets()) {
    listed.insert(key);
    EXPECT_FALSE(bytes.empty()) << key;  // even an empty file is a stream of its own
  }
  EXPECT_EQ(listed, want_keys);
}

TEST(GeneratedTable, NamesThatAreNotKeysFindNothing) {
  const AssetTable& t = fixture_asset_table();
  for (const char* miss : {"app.js", "/css", "/css/", "/nested/deeper", "/site.css", "/APP.JS", "/app.js/", "/x"})
    EXPECT_FALSE(t.get_asset(miss).has_value()) << miss;
  EXPECT_TRUE(t.asset_csp_hashes("/index.html").empty());
}

}  // namespace
