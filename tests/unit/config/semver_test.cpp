/*
 * Runs parse_semver over two tables of texts: valid versions are compared part by part and printed
 * back, malformed ones must be refused.
 */
#include <gtest/gtest.h>

#include "velmo/framework/context.h"

namespace {

using velmo::framework::parse_semver;

struct Good {
  const char* text;
  std::uint64_t major, minor, patch;
  const char* pre;
  const char* build;
};

TEST(SemVer, ParsesAndPrintsValidVersions) {
  // The first hyphen starts the pre-release and later ones belong to it, as in alpha-1.0. Build
  // metadata may have leading zeros, as in 001, and 0A is allowed in a pre-release because the
  // letter makes it no number. The last major is the largest value uint64_t holds.
  const Good cases[] = {
      {"1.0.0", 1, 0, 0, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.2.3-rc.1", 1, 2, 3, "rc.1", ""},
      {"1.2.3+b5", 1, 2, 3, "", "b5"},
      {"1.2.3-alpha-1.0+001.sha-5114f85", 1, 2, 3, "alpha-1.0", "001.sha-5114f85"},
      {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
      {"18446744073709551615.0.1", 18446744073709551615ULL, 0, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_semver(c.text);
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build_metadata, c.build);
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RefusesMalformedVersions) {
  // The last text is one above the largest uint64_t, so the parser must notice the overflow and
  // not wrap round to 0.
  const char* cases[] = {
      "",          "1",          "1.0",        "1.0.0.0",   "01.0.0",   "1.00.0",  "1.0.01",
      "v1.0.0",    " 1.0.0",     "1.0.0 ",     "1.0.0-",    "1.0.0+",   "1.0.0-a..b", "1.0.0-01",
      "1.0.0+a+b", "1.0.0-a_b",  "1..0",       "-1.0.0",    "1.0.x",    "1.0.0-é",
      "18446744073709551616.0.0",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_semver(text).ok()) << '"' << text << '"';
  }
}

}  // namespace
