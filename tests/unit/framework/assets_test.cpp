/*
 * Checks how a request becomes a served asset: resolve_asset picks a key from an in-memory set by
 * trying fallbacks, content_type_for names the type, and window_address turns a window's setting
 * into the address to load.
 */
#include <gtest/gtest.h>

#include <map>

#include "velmo/framework/assets.h"
#include "velmo/testing/memory_assets.h"

namespace velmo::framework {
namespace {

TEST(ResolveAsset, FallsBackInOrder) {
  const velmo::testing::MemoryAssets assets({{"/index.html", "<p>home"},
                           {"/about.html", "about"},
                           {"/about", "about-raw"},
                           {"/docs/index.html", "docs"},
                           {"/app.js", "js"},
                           {"/caf\xC3\xA9.txt", "cafe"},
                           {"/a b", "space"},
                           {"/\xEF\xBF\xBD", "replacement"}});
  struct Case { const char* path; const char* key; };
  // /docs is no key and has no docs.html, so its index.html is taken, and /missing/page falls
  // through to /index.html. Percent escapes are decoded before the lookup, so /a%20b finds the key
  // with a space.
  const Case cases[] = {
      {"", "/index.html"},           {"/", "/index.html"},
      {"/about", "/about"},          // the path itself wins over path + ".html"
      {"/about/", "/about"},         // one trailing slash goes
      {"/docs", "/docs/index.html"}, {"/docs/", "/docs/index.html"},
      {"/app.js", "/app.js"},        {"/missing/page", "/index.html"},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt"}, {"/a%20b", "/a b"},
      {"/%FF", "/\xEF\xBF\xBD"},     // bytes that are not UTF-8 become U+FFFD
      {"//", "/index.html"},         // "/" after the trailing one goes: "/" -> "" -> not found -> index
  };
  for (const auto& c : cases) {
    auto r = resolve_asset(assets, c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
  }
}

TEST(ResolveAsset, NothingWithoutAnIndex) {
  const velmo::testing::MemoryAssets assets(std::map<std::string, std::string>{{"/page.html", "page"}});
  // Without /index.html the last fallback misses as well, and the result is empty.
  EXPECT_FALSE(resolve_asset(assets, "/other"));
  auto r = resolve_asset(assets, "/page");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(r->bytes.begin(), r->bytes.end()), "page");
  // The bytes hold no markup, so the type comes from the .html of the key that was found, not from
  // the path asked for.
  EXPECT_EQ(r->content_type, "text/html");
}

TEST(ContentType, ByNameThenByBytes) {
  const std::vector<std::uint8_t> html{'<', 'p', '>'}, bin{0, 1, 2};
  // Bytes that are plainly not text are passed on purpose: a known extension decides before the
  // content is looked at.
  EXPECT_EQ(content_type_for("x.css", bin), "text/css");
  EXPECT_EQ(content_type_for("x.svg", bin), "image/svg+xml");
  EXPECT_EQ(content_type_for("noext", html), "text/html");
  EXPECT_EQ(content_type_for("noext", bin), "application/octet-stream");
}

TEST(WindowAddress, LocalPathsGoToTheAssetScheme) {
  // With or without a leading slash, the path ends up behind exactly one slash after the host.
  EXPECT_EQ(window_address("index.html"), "velmo-app://local/index.html");
  EXPECT_EQ(window_address("/sub/page"), "velmo-app://local/sub/page");
  EXPECT_EQ(window_address("https://app.velmo.io/x"), "https://app.velmo.io/x");
  // The scheme is matched without regard to case and the address is kept as written. The case
  // below shows that starting with http is not enough to count as a web address.
  EXPECT_EQ(window_address("HTTP://h/"), "HTTP://h/");
  EXPECT_EQ(window_address("httpfoo"), "velmo-app://local/httpfoo");
}

}  // namespace
}  // namespace velmo::framework
