#include "main/page_scripts.h"

#include <gtest/gtest.h>

namespace {

using velmo::shell::quote_script_string;

struct QuoteCase {
  const char* input;
  const char* expected;
};

class QuoteScriptString : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteScriptString, EscapesAsScriptsReadThem) {
  EXPECT_EQ(quote_script_string(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteScriptString,
    ::testing::Values(
        QuoteCase{"", "\"\""},
        QuoteCase{"https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2",
                  "\"https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2\""},
        QuoteCase{"a\\b\"c", "\"a\\\\b\\\"c\""},
        QuoteCase{"\t\r\n", "\"\\t\\r\\n\""},
        QuoteCase{"it's </script>", "\"it's </script>\""},
        QuoteCase{"\x01\x7f", "\"\\u{1}\\u{7f}\""},
        // Line and paragraph separators end a line in older script sources.
        QuoteCase{"\u2028\u2029", "\"\\u{2028}\\u{2029}\""},
        // No-break space is a space separator other than the ASCII space.
        QuoteCase{"a\u00a0b c", "\"a\\u{a0}b c\""},
        // Combining acute accent (Grapheme_Extend) and a zero-width joiner (format).
        QuoteCase{"e\u0301\u200d", "\"e\\u{301}\\u{200d}\""},
        // Private use and unassigned code points.
        QuoteCase{"\ue000\U000e0080", "\"\\u{e000}\\u{e0080}\""},
        QuoteCase{"fa \u0627\u0631\u0648", "\"fa \u0627\u0631\u0648\""}));

TEST(QuoteScriptString, NulIsWrittenShortUnlessADigitFollows) {
  EXPECT_EQ(quote_script_string(std::string_view("a\0b", 3)), "\"a\\0b\"");
  // "\01" would be read as U+0001.
  EXPECT_EQ(quote_script_string(std::string_view("a\0" "1", 3)), "\"a\\u{0}1\"");
}

TEST(InitScripts, EndWithTheDesktopBridge) {
  const auto bridge = velmo::shell::desktop_bridge_script();
  ASSERT_NE(bridge.find("__vlScopeTarget"), std::string_view::npos);
  // The platform domain setting was written in at build time.
  EXPECT_NE(bridge.find("\"velmo.io\""), std::string_view::npos);
  EXPECT_EQ(bridge.find("@VELMO_PLATFORM_DOMAIN@"), std::string_view::npos);
  const std::string main_script = velmo::shell::main_init_script("https://app.velmo.io/app/orvanta", "");
  EXPECT_EQ(main_script.substr(main_script.size() - bridge.size()), bridge);
  EXPECT_NE(main_script.find("window.__VL_BOOT_LANG=\"\";\n"), std::string::npos);
  const std::string child = velmo::shell::child_init_script();
  EXPECT_EQ(child.substr(child.size() - bridge.size()), bridge);
}

TEST(MainInitScript, SetsBothGlobalsFirst) {
  const std::string script = velmo::shell::main_init_script("https://APP.velmo.io:8443/x", "fa");
  EXPECT_EQ(script.rfind("window.__VL_PANEL_URL=\"https://APP.velmo.io:8443/x\";\n"
                         "window.__VL_BOOT_LANG=\"fa\";\n", 0),
            0u);
}

TEST(ChildInitScript, CarriesTheBuiltInAddressOnly) {
  EXPECT_EQ(velmo::shell::child_init_script().rfind(
                "window.__VL_PANEL_URL=\"https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2\";\n", 0),
            0u);
  EXPECT_EQ(velmo::shell::child_init_script().find("__VL_BOOT_LANG"), std::string::npos);
}

}  // namespace
