/*
 * Checks the asset table from both ends: the embedded table is compared byte for byte with the
 * page in the source tree, and hand-built one-entry tables give the lookup chosen streams,
 * displacements and CSP lists. Layouts made by build_phf are then handed to PhfMap, so the code
 * that places keys and the code that finds them are tested against each other. Stored values are
 * Brotli streams, so a test that picks its own page compresses it first and compares what comes
 * back after decoding.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "phf_build.h"
#include "velmo/assets/asset_table.h"

namespace {

using namespace velmo::assets;

// Reads the page at run time, in binary mode so that line ends stay as they are. A file that
// cannot be opened gives an empty string, which is why the first test asserts that the page is not
// empty before it compares anything.
std::string stub_page() {
  std::ifstream in(std::string(VELMO_SOURCE_DIR) + "/config/frontend/index.html", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::vector<std::uint8_t> compress(const std::string& s) {
  // size goes into the encoder as the capacity of out and comes back as the number of bytes
  // written, so the resize below cuts the buffer down to the stream itself.
  std::size_t size = BrotliEncoderMaxCompressedSize(s.size());
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const std::uint8_t*>(s.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, ServesTheStubPageUnderItsKeyOnly) {
  const AssetTable& t = embedded_asset_table();
  const std::string page = stub_page();
  ASSERT_FALSE(page.empty());

  const auto by_key = t.get_asset("/index.html");
  ASSERT_TRUE(by_key.has_value());
  EXPECT_EQ(text(*by_key), page);
  const auto by_name = t.get_asset(asset_key("index.html"));
  ASSERT_TRUE(by_name.has_value());
  EXPECT_EQ(text(*by_name), page);

  // The table has one entry, so each of these texts hashes to its slot; only comparing the whole
  // key text can refuse them.
  for (const char* other : {"index.html", "/index.htm", "/index.html ", "/INDEX.HTML", "/app.js", "/", ""})
    EXPECT_FALSE(t.get_asset(other).has_value()) << '"' << other << '"';
}

TEST(EmbeddedAssets, ListsTheCompressedEntryAndNoCspHashes) {
  const AssetTable& t = embedded_asset_table();
  const auto all = t.list_assets();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "/index.html");
  // As stored: the compressed stream, smaller than the page and decoding to it.
  EXPECT_LT(all[0].second.size(), stub_page().size());
  EXPECT_EQ(text(*brotli_decompress(all[0].second)), stub_page());

  // Global hashes would show up for unknown keys too, so asking for a key that exists, one that
  // does not and the empty one covers both lists.
  for (const char* key : {"/index.html", "/other.html", ""}) EXPECT_TRUE(t.asset_csp_hashes(key).empty());
}

TEST(EmbeddedAssets, SourceForwardsToTheTable) {
  auto source = embedded_assets();
  source->setup();
  ASSERT_TRUE(source->get("/index.html").has_value());
  EXPECT_EQ(text(*source->get("/index.html")), stub_page());
  EXPECT_FALSE(source->get("/missing").has_value());
  EXPECT_EQ(source->list().size(), 1u);
  EXPECT_TRUE(source->csp_hashes("/index.html").empty());
}

// The stub page holds no title, style or script: a blank HTML5 page.
TEST(EmbeddedAssets, StubPageIsAnEmptyHtmlDocument) {
  const std::string page = stub_page();
  // rfind from position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<body></body>"), std::string::npos);
  EXPECT_EQ(page.back(), '\n');
  for (const char* tag : {"<title", "<style", "<script", "<link"}) EXPECT_EQ(page.find(tag), std::string::npos) << tag;
}

// One-entry tables with chosen bytes: any hash key lands on slot 0, the key text decides.
struct OneEntry {
  std::vector<std::uint8_t> data;
  Displacement pair{0, 0};
  AssetEntry entry;
  AssetTable table;
  explicit OneEntry(std::vector<std::uint8_t> bytes, bool with_pair = true) : data(std::move(bytes)) {
    entry = {"/index.html", data};
    // The spans point at pair and entry inside this same object, so it has to be used where it was
    // built: the table of a copy would still refer to the members of the original.
    table.files = {0xfeedULL, with_pair ? std::span<const Displacement>(&pair, 1) : std::span<const Displacement>{},
                   std::span<const AssetEntry>(&entry, 1)};
  }
};

TEST(AssetTable, DamagedOrIncompleteStreamGivesNothing) {
  const std::string page(5000, 'a');
  const auto good = compress(page + "tail");
  // The undamaged stream must decode first; otherwise the misses below could come from the table
  // and not from the damage.
  ASSERT_EQ(text(*OneEntry(good).table.get_asset("/index.html")), page + "tail");

  auto flipped = good;
  flipped[flipped.size() / 2] ^= 0x5a;
  auto cut = good;
  cut.resize(cut.size() - 2);
  auto trailing = good;
  trailing.push_back(0);
  // In order: a changed byte in the middle, two bytes missing at the end, one byte too many, no
  // bytes, and three bytes that are no stream. The case number in a failure message is the index
  // into this list.
  const std::vector<std::vector<std::uint8_t>> damaged{flipped, cut, trailing, {}, {0xff, 0xff, 0xff}};
  for (std::size_t i = 0; i < damaged.size(); ++i)
    EXPECT_FALSE(OneEntry(damaged[i]).table.get_asset("/index.html").has_value()) << "case " << i;
}

TEST(AssetTable, DecodesIntoAGrowingBufferFreshEachTime) {
  // Highly compressible: the output is far larger than the stream the buffer starts from.
  const std::string big(1 << 20, 'z');
  OneEntry one(compress(big));
  // The page is 1048576 bytes, so a stream below 1000 bytes means a growth of more than a thousand
  // times.
  ASSERT_LT(one.data.size(), 1000u);
  auto first = one.table.get_asset("/index.html");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), big.size());
  (*first)[0] = 'y';
  // The first result was changed in place, yet a second lookup still gives the page unchanged, so
  // callers own what they get and share no buffer.
  EXPECT_EQ(text(*one.table.get_asset("/index.html")), big);
}

// Working out a slot takes a displacement pair, so without one the lookup must report a miss
// although the entry is there. Listing does not depend on the hash and still returns it.
TEST(AssetTable, NoDisplacementPairFindsNothing) {
  OneEntry one(compress("x"), /*with_pair=*/false);
  EXPECT_FALSE(one.table.get_asset("/index.html").has_value());
  EXPECT_TRUE(one.table.list_assets().size() == 1);
}

TEST(AssetTable, CspHashesAreGlobalThenPagesOwn) {
  const std::string_view global[] = {"'sha256-g'"};
  const std::string_view own[] = {"'sha256-a'", "'sha256-b'"};
  const CspEntry page{"/index.html", own};
  const Displacement pair{0, 0};
  AssetTable t;
  t.global_csp_hashes = global;
  // The hash key 42 has no influence here: with one pair and one entry every path resolves to slot
  // 0.
  t.page_csp_hashes = {42, std::span<const Displacement>(&pair, 1), std::span<const CspEntry>(&page, 1)};
  EXPECT_EQ(t.asset_csp_hashes("/index.html"), (std::vector<std::string>{"'sha256-g'", "'sha256-a'", "'sha256-b'"}));
  // A path without an entry of its own still gets the global hashes.
  EXPECT_EQ(t.asset_csp_hashes("/other.html"), (std::vector<std::string>{"'sha256-g'"}));
}

// The generator's layout and the program's lookup must agree on every slot.
TEST(PerfectHash, GeneratedLayoutPlacesEveryKeyInItsOwnSlot) {
  for (std::size_t n : {1u, 2u, 5u, 6u, 37u, 300u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".js");
    const auto layout = build_phf(keys);
    ASSERT_TRUE(layout.has_value()) << n;
    ASSERT_EQ(layout->order.size(), n);
    // n distinct values in a list of n, each usable as an index into keys, mean that no key is
    // lost and no slot is shared.
    EXPECT_EQ(std::set<std::size_t>(layout->order.begin(), layout->order.end()).size(), n);

    std::vector<std::string> slot_keys;
    // order[slot] is the index of the key that belongs in that slot, so an order of 2, 0, 1 puts
    // keys[2] into slot 0.
    for (std::size_t idx : layout->order) slot_keys.push_back(keys[idx]);
    std::vector<CspEntry> entries;
    for (const auto& k : slot_keys) entries.push_back({k, {}});
    PhfMap<CspEntry> map{layout->key, layout->displacements, entries};
    for (const auto& k : keys) {
      const CspEntry* e = map.find(k);
      ASSERT_NE(e, nullptr) << k;
      EXPECT_EQ(e->key, k);
    }
    // Every slot is taken, so a foreign key always meets some entry and has to be told apart by
    // its text.
    EXPECT_EQ(map.find("/assets/file-x.js"), nullptr);
  }
}

// Equal keys hash alike under every hash key, so no layout can separate them. Having no keys is a
// valid case and gives empty lists, not a failure.
TEST(PerfectHash, DuplicateKeysHaveNoLayoutAndNoKeysAnEmptyOne) {
  EXPECT_FALSE(build_phf({"/a", "/b", "/a"}).has_value());
  const auto empty = build_phf({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->displacements.empty());
  EXPECT_TRUE(empty->order.empty());
}

}  // namespace
