// The capability's origin patterns and window-label wildcards.
#include <gtest/gtest.h>

#include "velmo/settings.h"
#include "velmo/url/pattern.h"

namespace velmo::url {
namespace {

class OriginPatterns : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& text : {std::string("https://") + settings::kAppHost,
                                   std::string("https://") + settings::kOtherHost,
                                   std::string("https://*.") + settings::kPlatformDomain}) {
      auto p = UrlPattern::compile(text);
      ASSERT_TRUE(p.ok()) << text << ": " << p.error().message;
      patterns.push_back(std::move(*p));
    }
  }
  // Which of the three origins admit the address, as "app other any" bits.
  std::string admitted(const char* address) {
    auto u = Url::parse(address);
    if (!u.ok()) return "unparsed";
    std::string bits;
    for (const auto& p : patterns) bits += p.matches(*u) ? '1' : '0';
    return bits;
  }
  std::vector<UrlPattern> patterns;
};

TEST_F(OriginPatterns, AdmitOnlyHttpsOnTheirHostsAtTheDefaultPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.velmo.io", "101"},
      {"https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2#top", "101"},
      {"https://app.velmo.io:443/x", "101"},
      {"https://app.velmo.io:8443/x", "000"},
      {"https://user:secret@app.velmo.io/", "101"},
      {"https://APP.Velmo.IO/Path", "101"},
      {"https://app.velmo.io./", "000"},
      {"http://app.velmo.io/", "000"},
      {"wss://app.velmo.io/", "000"},
      {"https://dorvik.velmo.io/game?x#y", "011"},
      {"https://dorvik.velmo.io:444/", "000"},
      {"https://velmo.io/", "000"},
      {"https://a.b.velmo.io/", "001"},
      {"https://x.app.velmo.io/", "001"},
      {"https://app.velmo.io.evil.example/", "000"},
      {"https://evilvelmo.io/", "000"},
      {"https://velmo.io.evil.example/", "000"},
      {"https://evil.example/#.velmo.io", "000"},
      {"https://evil.example/?h=app.velmo.io", "000"},
      {"https://app.velmo.io@evil.example/", "000"},
      {"https://evil.example\\@app.velmo.io/", "000"},
      {"https://app%2Evelmo.io/", "101"},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(admitted(address), want) << address;
}

TEST(UrlPattern, ComponentsAfterCompiling) {
  struct Case {
    const char* text;
    const char* protocol;
    const char* hostname;
    const char* port;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://app.velmo.io", "https", "app.velmo.io", "", "*", "*", "*"},
      {"HTTPS://App.Velmo.IO/", "https", "app.velmo.io", "", "*", "*", "*"},
      {"https://*.velmo.io:443", "https", "*.velmo.io", "", "*", "*", "*"},
      {"https://a.velmo.io:8443/app/*.html?x=1#h", "https", "a.velmo.io", "8443", "/app/*.html", "x=1", "h"},
      {"https://a.velmo.io:*/a b", "https", "a.velmo.io", "*", "/a%20b", "*", "*"},
      {"https://B\xC3\xBC" "cher.example", "https", "xn--bcher-kva.example", "", "*", "*", "*"},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::compile(c.text);
    ASSERT_TRUE(p.ok()) << c.text << ": " << p.error().message;
    EXPECT_EQ(p->source(), c.text);
    EXPECT_EQ(p->protocol(), c.protocol) << c.text;
    EXPECT_EQ(p->username(), "*") << c.text;
    EXPECT_EQ(p->password(), "*") << c.text;
    EXPECT_EQ(p->hostname(), c.hostname) << c.text;
    EXPECT_EQ(p->port(), c.port) << c.text;
    EXPECT_EQ(p->pathname(), c.pathname) << c.text;
    EXPECT_EQ(p->search(), c.search) << c.text;
    EXPECT_EQ(p->hash(), c.hash) << c.text;
  }
}

TEST(UrlPattern, ExplicitComponentsMatchLiterally) {
  auto p = UrlPattern::compile("https://a.velmo.io:8443/app/*.html?x=1#h");
  ASSERT_TRUE(p.ok());
  const std::pair<const char*, bool> cases[] = {
      {"https://a.velmo.io:8443/app/orvanta.html?x=1#h", true},
      {"https://a.velmo.io:8443/app/a/b.html?x=1#h", true},
      {"https://a.velmo.io:8443/app/.html?x=1#h", true},
      {"https://a.velmo.io/app/orvanta.html?x=1#h", false},
      {"https://a.velmo.io:8443/other.html?x=1#h", false},
      {"https://a.velmo.io:8443/app/orvanta.html?x=2#h", false},
      {"https://a.velmo.io:8443/app/orvanta.html?x=1", false},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(p->matches(*Url::parse(address)), want) << address;
}

// Hosts of other schemes are opaque: the URL keeps their case, so a wildcard host must too.
TEST(UrlPattern, WildcardHostFoldsCaseOnlyWhereTheUrlDoes) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"foo://Box*.Example", "foo://Box1.Example/x", true},
      {"foo://Box*.Example", "foo://box1.example/x", false},
      {"foo://Box.Example", "foo://Box.Example/x", true},
      {"https://Box*.Example", "https://BOX1.example/x", true},
      {"*://Box*.Example", "https://box1.example/x", true},
  };
  for (const auto& [pattern, address, want] : cases) {
    auto p = UrlPattern::compile(pattern);
    ASSERT_TRUE(p.ok()) << pattern << ": " << p.error().message;
    EXPECT_EQ(p->matches(*Url::parse(address)), want) << pattern << " ~ " << address;
  }
}

TEST(UrlPattern, RefusesWhatItDoesNotImplement) {
  for (const char* text : {"https://:sub.velmo.io", "https://(a|b).velmo.io", "https://{a,b}.velmo.io",
                           "https://a.velmo.io/x\\*", "https://a.velmo.io/*+", "https://a.velmo.io/*?", "app.velmo.io",
                           "https:app.velmo.io", "https://", "https://a b.io", "https://a.velmo.io:99999",
                           "https://a.velmo.io:8x", "https://user:pass@a.velmo.io", "https://a.velmo.io/../x",
                           "https://*.b\xC3\xBC" "cher.example"}) {
    EXPECT_FALSE(UrlPattern::compile(text).ok()) << text;
  }
}

TEST(LabelPattern, WholeLabelCaseSensitiveStarMatchesAnyRun) {
  const char* patterns[] = {"main", "velmo-dorvik-*", "private-*"};
  const std::pair<const char*, const char*> cases[] = {
      {"main", "100"},          {"Main", "000"},          {"main2", "000"},         {"xmain", "000"},
      {"velmo-dorvik-", "010"}, {"velmo-dorvik-7", "010"}, {"velmo-dorvik", "000"}, {"Velmo-Dorvik-1", "000"},
      {"private-", "001"},      {"private-a-b", "001"},   {"private", "000"},       {"velmo-game", "000"},
      {"", "000"},              {"x-private-1", "000"},
  };
  std::vector<LabelPattern> compiled;
  for (const char* p : patterns) compiled.push_back(*LabelPattern::compile(p));
  for (const auto& [label, want] : cases) {
    std::string got;
    for (const auto& p : compiled) got += p.matches(label) ? '1' : '0';
    EXPECT_EQ(got, want) << "label \"" << label << "\"";
  }
  EXPECT_EQ(compiled[1].source(), "velmo-dorvik-*");
}

TEST(Wildcard, BacktracksAcrossSeveralStars) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*", "", true},          {"a*b*c", "abc", true},    {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYcZ", false},
      {"**x", "yyx", true},     {"*.*.io", "a.b.io", true}, {"*.*.io", "a.io", false},   {"", "", true},
      {"", "a", false},         {"a*", "b", false},
  };
  for (const auto& [pattern, text, want] : cases)
    EXPECT_EQ(wildcard_match(pattern, text), want) << pattern << " ~ " << text;
}

}  // namespace
}  // namespace velmo::url
