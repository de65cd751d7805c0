// The URL Standard's conformance cases, run against our parser.
#include <gtest/gtest.h>

#include "test_support.h"
#include "velmo/url/url.h"

namespace velmo::url {
namespace {

using nlohmann::json;

using testing::components;

// Runs two JSON tables of conformance cases through Url::parse, one for whole addresses and one
// for hosts. Entries that are not objects are skipped. The printed tallies are information only;
// the gtest checks decide the outcome.
TEST(WptUrl, ParserConformance) {
  const json cases = testing::load_json("urltestdata.json");
  int run = 0, passed = 0, null_base = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;
    ++run;
    const std::string input = c["input"];
    std::optional<Url> base;
    if (c.contains("base") && !c["base"].is_null()) {
      // The base must itself parse without a base; if it does not, the assertion ends the whole
      // test, summary included.
      auto b = Url::parse(c["base"].get<std::string>());
      ASSERT_TRUE(b.ok()) << "base " << c["base"];
      base = *b;
    } else {
      ++null_base;
    }
    auto r = Url::parse(input, base ? &*base : nullptr);
    // Cases expected to parse may leave the key out, so it defaults to false.
    const bool expect_failure = c.value("failure", false);
    if (expect_failure) {
      // dump() quotes and escapes the input, which keeps tabs and newlines visible in the message.
      EXPECT_FALSE(r.ok()) << "input " << json(input).dump() << " parsed as " << (r.ok() ? r->href() : "");
      if (!r.ok()) ++passed;
      continue;
    }
    if (!r.ok()) {
      ADD_FAILURE() << "input " << json(input).dump() << " failed: " << r.error().message;
      continue;
    }
    const json got = components(*r);
    bool all = true;
    for (const auto& [key, value] : got.items()) {
      // Only components the case lists are compared, and one mismatch does not stop the others
      // from being reported.
      if (!c.contains(key)) continue;
      if (c[key] != value) {
        all = false;
        ADD_FAILURE() << "input " << json(input).dump() << " " << key << ": want " << c[key] << " got " << value;
      }
    }
    if (all) ++passed;
  }
  std::printf("urltestdata: %d of %d cases pass (%d without a base)\n", passed, run, null_base);
}

TEST(WptUrl, ToAsciiConformance) {
  const json cases = testing::load_json("toascii.json");
  int run = 0, passed = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;
    ++run;
    const std::string input = c["input"];
    auto r = Url::parse("https://" + input + "/x");
    // A null output marks a host that must be refused.
    if (c["output"].is_null()) {
      EXPECT_FALSE(r.ok()) << "input " << json(input).dump() << " gave host " << std::string(r->host());
      if (!r.ok()) ++passed;
      continue;
    }
    if (!r.ok()) {
      ADD_FAILURE() << "input " << json(input).dump() << " failed";
      continue;
    }
    EXPECT_EQ(r->host(), c["output"].get<std::string>()) << "input " << json(input).dump();
    // Shows that the input stayed within the host: a "/" or "?" inside it would end the host early
    // and change the path.
    EXPECT_EQ(r->path(), "/x");
    if (r->host() == c["output"].get<std::string>()) ++passed;
  }
  std::printf("toascii: %d of %d cases pass\n", passed, run);
}

}  // namespace
}  // namespace velmo::url
