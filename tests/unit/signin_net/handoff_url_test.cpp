#include "url/handoff_url.h"

#include <gtest/gtest.h>

#include <string>

#include "net/sso_client.h"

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
  };
  for (const auto& c : cases) EXPECT_EQ(safe_next_path(c.in), c.out) << "[" << c.in << "]";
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
