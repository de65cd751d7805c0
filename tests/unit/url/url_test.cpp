// The parser as the program uses it: the panel address and host comparisons.
#include <gtest/gtest.h>

#include <string>

#include "velmo/url/url.h"

namespace velmo::url {
namespace {

// Feeds literal addresses to Url::parse and compares the accessors, the serialized href or the
// error message with fixed expectations. The tests move from accepted hosts through the split into
// components and the refusals to the decoding of ill-formed bytes. They share no state, and a
// result is dereferenced only after an assertion that it holds a Url.
struct HostCase {
  const char* input;
  const char* scheme;
  const char* host;
  int port;  // -1: none
  const char* href;
};

TEST(Url, ReadsHostsAsThePageDoes) {
  // In "0x7f.1" the hex part 0x7f gives 127 and the last part fills the three remaining bytes,
  // hence 127.0.0.1. The literal holding \xBC is split in two because the "c" that follows would
  // otherwise be read as another hex digit of the escape.
  const HostCase cases[] = {
      {"https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2", "https", "app.velmo.io", -1,
       "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"},
      {"HTTPS://APP.Velmo.IO:443", "https", "app.velmo.io", -1, "https://app.velmo.io/"},
      {"https://app.velmo.io:8443/x", "https", "app.velmo.io", 8443, "https://app.velmo.io:8443/x"},
      {"  https:\\\\app.velmo.io\\a\\..\\b  ", "https", "app.velmo.io", -1, "https://app.velmo.io/b"},
      {"https://ev\til@app.velmo.io\n/", "https", "app.velmo.io", -1, "https://evil@app.velmo.io/"},
      {"https://user:pw@app.velmo.io./", "https", "app.velmo.io.", -1, "https://user:pw@app.velmo.io./"},
      {"https://app%2Evelmo.io/", "https", "app.velmo.io", -1, "https://app.velmo.io/"},
      {"https://0x7f.1/", "https", "127.0.0.1", -1, "https://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:80/", "http", "[::1]", -1, "http://[::1]/"},
      {"https://B\xC3\xBC" "cher.example/", "https", "xn--bcher-kva.example", -1, "https://xn--bcher-kva.example/"},
      {"velmo://update-progress", "velmo", "update-progress", -1, "velmo://update-progress"},
  };
  for (const auto& c : cases) {
    auto r = Url::parse(c.input);
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message;
    EXPECT_EQ(r->scheme(), c.scheme) << c.input;
    EXPECT_TRUE(r->has_host()) << c.input;
    EXPECT_EQ(r->host(), c.host) << c.input;
    // A port equal to the scheme's default must read as absent: ":443" under https and ":80" under
    // http both expect nullopt, while 8443 is kept.
    EXPECT_EQ(r->port(), c.port < 0 ? std::nullopt : std::optional<std::uint16_t>(c.port)) << c.input;
    EXPECT_EQ(r->href(), c.href) << c.input;
  }
}

TEST(Url, ComponentsOfAFullAddress) {
  // "%2e%2E" counts as a ".." segment, so it removes "a" and leaves "/b%20c". The apostrophes in
  // the query come out as %27.
  auto r = Url::parse("https://u:p@app.velmo.io:8443/a/%2e%2E/b c?q=1 'x'#frag ment");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->username(), "u");
  EXPECT_EQ(r->password(), "p");
  EXPECT_EQ(r->path(), "/b%20c");
  EXPECT_EQ(r->query(), std::optional<std::string_view>("q=1%20%27x%27"));
  EXPECT_EQ(r->fragment(), std::optional<std::string_view>("frag%20ment"));
  EXPECT_EQ(r->href(), "https://u:p@app.velmo.io:8443/b%20c?q=1%20%27x%27#frag%20ment");

  // An empty path becomes "/", but a missing query or fragment stays nullopt rather than an empty
  // string.
  auto bare = Url::parse("https://app.velmo.io");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->path(), "/");
  EXPECT_FALSE(bare->query().has_value());
  EXPECT_FALSE(bare->fragment().has_value());

  // No slash follows the scheme, so the rest is an opaque path: its letter case is kept, and
  // host() is empty.
  auto opaque = Url::parse("mailto:Someone@Example.com?x");
  ASSERT_TRUE(opaque.ok());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_EQ(opaque->host(), "");
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->path(), "Someone@Example.com");
}

TEST(Url, RefusesRelativeAndMalformedWithAShortReason) {
  // Reasons are compared word for word, so rewording a parser message means changing this table
  // too. 65536 is one above the largest 16-bit port, and 256 is one above what the last IPv4 part
  // can hold here.
  const std::pair<const char*, const char*> cases[] = {
      {"/app/orvanta", "relative address"},
      {"app.velmo.io/app", "relative address"},
      {"", "relative address"},
      {"https://", "missing host"},
      {"https://user@/x", "missing host"},
      {"https://app.velmo.io:65536/", "invalid port"},
      {"https://app.velmo.io:8a/", "invalid port"},
      {"https://app velmo.io/", "invalid host"},
      {"https://app.velmo.io%00/", "invalid host"},
      {"https://1.2.3.256/", "invalid host"},
      {"https://[::1/", "invalid host"},
      {"https://\xE2\x80\x8D.example/", "invalid host"},
  };
  for (const auto& [input, reason] : cases) {
    auto r = Url::parse(input);
    // The streamed href() is evaluated only when the assertion fails, which is when r does hold a
    // Url.
    ASSERT_FALSE(r.ok()) << input << " parsed as " << r->href();
    EXPECT_EQ(r.error().message, reason) << input;
  }
}

TEST(Url, IllFormedUtf8BecomesReplacementCharacters) {
  // One replacement for each maximal subpart, as the UTF-8 decoder of the Encoding standard.
  const struct {
    const char* path;
    int replacements;
  } cases[] = {
      {"\xFF\xC3", 2},
      {"\xF5\x80\x80\x80", 4},  // F5 never starts a sequence
      {"\xF0\x9F\x98", 1},       // a cut-short sequence
      {"\xE0\x80\x80", 3},       // overlong
      {"\xED\xA0\x80", 3},       // a surrogate
      {"\xC0\xAF", 2},
      // Tab and newline go only after decoding, so the halves around them never join.
      {"\xE2\x82\n\xAC", 2},
      {"\xF0\x9F\t\x98\r\x80", 3},
  };
  for (const auto& c : cases) {
    auto r = Url::parse(std::string("https://h/") + c.path);
    ASSERT_TRUE(r.ok()) << c.replacements;
    std::string want = "/";
    // U+FFFD is EF BF BD in UTF-8, so a count of 2 expects "/%EF%BF%BD%EF%BF%BD".
    for (int i = 0; i < c.replacements; ++i) want += "%EF%BF%BD";
    EXPECT_EQ(r->path(), want);
  }
  // In a host the replacement character leads to refusal instead of escaping. Dropping the newline
  // before decoding would join E2 82 AC into one valid character, U+20AC, in the second address.
  EXPECT_FALSE(Url::parse("https://h\xFF/").ok());
  EXPECT_FALSE(Url::parse("https://\xE2\x82\n\xAC.com/").ok());
}

}  // namespace
}  // namespace velmo::url
