#include "velmo/signin/handoff_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmo/signin/sso_client.h"
#include "velmo/url/url.h"

namespace velmo::signin {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(PercentEncode, Table) {
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b/c", "a%20b%2Fc"},
      {"?=&#%+", "%3F%3D%26%23%25%2B"},
      {"\xC3\xA9", "%C3%A9"},                     // two-byte character: two triples
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},  // upper-case hex, NUL kept
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(SafeNextPath, Table) {
  const Case cases[] = {
      {"", "/"},
      {" \t\n", "/"},
      {"https://app.velmo.io", "/"},
      {"https://app.velmo.io?x=1", "/?x=1"},
      {"https://app.velmo.io#frag", "/#frag"},
      {"#frag", "/#frag"},
      {"///name", "/name"},
      {"https:////evil.example/x", "/evil.example/x"},  // never "//": no other host
      {"https://app.velmo.io//evil.example", "/evil.example"},
      {"/a//b", "/a//b"},
      {"  https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2  ",
       "/app/orvanta?standalone=1&sv=1.0.0.2"},
      {"\xE3\x80\x80/x\xC2\xA0", "/x"},  // ideographic space and no-break space trimmed
      {"/x\xE2\x80\x8B", "/x\xE2\x80\x8B"},  // zero-width space is not white space
      {"app.velmo.io", "/"},
      {"a://b://c/d", "/c/d"},  // only up to the first "://"
      {"/path?q=a://b", "/"},     // "://" anywhere counts
      // A browser reads a backslash as "/" and drops tab, LF and CR: none of them may open a host.
      {"https://app.velmo.io/\\evil.example/x", "/evil.example/x"},
      {"/\t/evil.example/x", "/evil.example/x"},
      {"https:\\\\app.velmo.io\\a\\b?q=\\x#\\y", "/a/b?q=\\x#\\y"},  // kept after "?" and "#"
      {"/p?q=://b/\\evil.example/x", "/evil.example/x"},  // the path that remains is read the same way
      {"https://app.velmo.io/a\r\n/b\t?x=\n1", "/a/b?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_next_path(c.in), c.out) << "[" << c.in << "]";
}

// Every leading run of slashes, backslashes, tabs, newlines and blanks, after each form of
// address, resolved as the page's browser would against the application host, stays on it.
TEST(SafeNextPath, StaysOnTheApplicationHost) {
  auto base = url::Url::parse("https://app.velmo.io/app/orvanta");
  ASSERT_TRUE(base.ok());
  const std::string marks[] = {"/", "\\", "\t", "\n", "\r", " ", "%2F", "%5C"};
  const std::string heads[] = {"", "https://app.velmo.io", "https://app.velmo.io/", "https:", "https:/",
                               "https:\\", "app.velmo.io", "?", "#", " ",
                               // The first "://" may stand in the query or fragment.
                               "/p?q=://b/", "#://b/"};
  std::vector<std::string> runs = {""}, longest = {""};  // every run of up to three marks
  for (int len = 1; len <= 3; ++len) {
    std::vector<std::string> next;
    for (const auto& r : longest)
      for (const auto& m : marks) next.push_back(r + m);
    runs.insert(runs.end(), next.begin(), next.end());
    longest = std::move(next);
  }
  for (const auto& head : heads) {
    for (const auto& run : runs) {
      const std::string in = head + run + "evil.example/x";
      const std::string out = safe_next_path(in);
      ASSERT_FALSE(out.empty()) << "[" << in << "]";
      EXPECT_EQ(out[0], '/') << "[" << in << "]";
      auto at = url::Url::parse(out, &*base);
      ASSERT_TRUE(at.ok()) << "[" << in << "] gave [" << out << "]";
      EXPECT_EQ(at->host(), "app.velmo.io") << "[" << in << "] gave [" << out << "]: " << at->href();
      EXPECT_EQ(at->scheme(), "https") << "[" << in << "]";
    }
  }
}

TEST(HandoffUrl, PanelAddress) {
  const std::string origin(SIGNIN_ORIGIN);
  EXPECT_EQ(origin, "https://app.velmo.io");
  const std::string next = safe_next_path("https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2");
  EXPECT_EQ(handoff_url("tk-ABC_123.xyz~0", next),
            origin + "/api/sso/session?ticket=tk-ABC_123.xyz~0&next=%2Fapp%2Forvanta%3Fstandalone%3D1%26sv%3D1.0.0.2");
  EXPECT_EQ(handoff_url("a+b/c=", "/"), origin + "/api/sso/session?ticket=a%2Bb%2Fc%3D&next=%2F");
  EXPECT_EQ(handoff_url("", ""), origin + "/api/sso/session?ticket=&next=");
}

}  // namespace
}  // namespace velmo::signin
