#include "main/offline_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velmo::shell;

struct EscapeCase {
  const char* input;
  const char* html;
  const char* script;
};

class OfflineEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(OfflineEscapes, MarkupAndLiteralCannotBeBrokenOutOf) {
  EXPECT_EQ(html_escape(GetParam().input), GetParam().html);
  EXPECT_EQ(script_literal_escape(GetParam().input), GetParam().script);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OfflineEscapes,
    ::testing::Values(
        // The built-in panel address: its "&" must reach the script unchanged.
        EscapeCase{"https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2",
                   "https://app.velmo.io/app/orvanta?standalone=1&amp;sv=1.0.0.2",
                   "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"},
        EscapeCase{"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&b\\u003Cc>d\\\"e'f"},
        // An existing reference is escaped once, not left as a reference.
        EscapeCase{"&lt;", "&amp;lt;", "&lt;"},
        EscapeCase{"x</script><!--", "x&lt;/script&gt;&lt;!--", "x\\u003C/script>\\u003C!--"},
        EscapeCase{"\\\n\r\t\x01", "\\\n\r\t\x01", "\\\\\\u000A\\u000D\\u0009\\u0001"},
        EscapeCase{"a\u2028b\u2029c \u0627", "a\u2028b\u2029c \u0627", "a\\u2028b\\u2029c \u0627"}));

TEST(OfflinePage, CodeLineCarriesTheSignedStatus) {
  EXPECT_EQ(error_code_text(12), "کدِ خطا · error 12");
  EXPECT_EQ(error_code_text(0), "کدِ خطا · error 0");
  EXPECT_EQ(error_code_text(-3), "کدِ خطا · error -3");
}

TEST(OfflinePage, FillsEachPlaceholderOnceWithItsEscapedValue) {
  // Values that spell placeholders must not be filled in turn.
  const OfflinePageEnv env{"<b>\"Orvanta\" & {{2}}", "https://app.velmo.io/app/orvanta?a=1&b={{0}}\""};
  const std::string html = offline_page_html(env, 7);
  const std::string title = "&lt;b&gt;&quot;Orvanta&quot; &amp; {{2}}";
  EXPECT_NE(html.find("<title>" + title + "</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<h1>" + title + "</h1>"), std::string::npos);
  EXPECT_NE(html.find("<small>کدِ خطا · error 7</small>"), std::string::npos);
  EXPECT_NE(html.find("var U = \"https://app.velmo.io/app/orvanta?a=1&b={{0}}\\\"\";"), std::string::npos);
  EXPECT_EQ(html.find("{{1}}"), std::string::npos);
  EXPECT_EQ(html.rfind("<!doctype html>\n<html lang=\"fa\" dir=\"rtl\">", 0), 0u);
}

}  // namespace
