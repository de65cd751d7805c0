// The path group's text operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmo/framework/groups/path_ops.h"

namespace {

using namespace velmo::framework::groups;

TEST(PathOpsTest, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},           {".", "."},             {"./", "./"},          {"/", "/"},
      {"//", "/"},         {"/..", "/"},           {"/a/../..", "/"},     {"a/..", "."},
      {"../a", "../a"},    {"a/../../b", "../b"},  {"/a//b/./c/", "/a/b/c/"},
      {"a/b/../../..", ".."}, {"/a/b/c/..", "/a/b"}, {"a/./b", "a/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(path_normalize(in), out) << in;
}

TEST(PathOpsTest, JoinAndResolve) {
  EXPECT_EQ(path_join({}), ".");
  EXPECT_EQ(path_join({"", ""}), ".");
  EXPECT_EQ(path_join({"/a", "b", "../c"}), "/a/c");
  EXPECT_EQ(path_join({"a", "", "/b/"}), "a/b/");

  EXPECT_EQ(path_resolve({}, "/work"), "/work");
  EXPECT_EQ(path_resolve({"a/b", "../c"}, "/work"), "/work/a/c");
  EXPECT_EQ(path_resolve({"/x", "/y", "z/"}, "/work"), "/y/z");
  EXPECT_EQ(path_resolve({"../../../.."}, "/work/a"), "/");
}

TEST(PathOpsTest, Parts) {
  struct Case {
    const char* path;
    const char* dirname;
    const char* basename;
    const char* extname;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {"/a/b/", "/a", "b", ""},
      {"a", ".", "a", ""},
      {"", ".", "", ""},
      {"/", "/", "", ""},
      {"/a", "/", "a", ""},
      {"a/.profile", "a", ".profile", ""},
      {"a/b.tar.gz", "a", "b.tar.gz", ".gz"},
      {"a/b.", "a", "b.", "."},
      {"x/..", "x", "..", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_dirname(c.path), c.dirname);
    EXPECT_EQ(path_basename(c.path), c.basename);
    EXPECT_EQ(path_extname(c.path), c.extname);
  }
  EXPECT_EQ(path_basename("/a/b.html", ".html"), "b");
  EXPECT_EQ(path_basename("/a/.html", ".html"), ".html");  // never the whole part
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
  EXPECT_FALSE(path_is_absolute(""));
}

TEST(PathOpsTest, BaseDirectories) {
  const std::string id = "io.velmo.desktop.orvanta";
  ASSERT_TRUE(base_directory("config", id));
  EXPECT_EQ(*base_directory("appConfig", id), *base_directory("config", id) + "/" + id);
  EXPECT_EQ(*base_directory("appCache", id), *base_directory("cache", id) + "/" + id);
  EXPECT_EQ(*base_directory("appLog", id), *base_directory("data", id) + "/" + id + "/logs");
  EXPECT_TRUE(base_directory("home", id).has_value());
  EXPECT_TRUE(base_directory("temp", id).has_value());
  EXPECT_FALSE(base_directory("nowhere", id).has_value());
  EXPECT_FALSE(base_directory("appConfig", "").has_value());
}

}  // namespace
