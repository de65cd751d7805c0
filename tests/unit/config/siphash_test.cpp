/*
 * Checks the SipHash code in two ways: siphash_128 with 2 and 4 rounds against fixed vectors, and
 * siphash13_128 against a Python script run as a child process. Both sides are compared as hex
 * text, which hex() writes in the byte order of the vectors.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "velmo/assets/siphash.h"
#include "velmo/process/process.h"

namespace {

using velmo::assets::Hash128;
using velmo::assets::siphash_128;

// Writes h1 and then h2, each from its lowest byte up: a word 0x0706050403020100 comes out as
// 0001020304050607.
std::string hex(const Hash128& h) {
  std::string s;
  char buf[3];
  for (std::uint64_t w : {h.h1, h.h2})
    for (int i = 0; i < 8; ++i) {
      std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>((w >> (8 * i)) & 0xff));
      s += buf;
    }
  return s;
}

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
  return m;
}

// The key bytes 00 to 0f read as two little-endian words, 00 to 07 in the first and 08 to 0f in
// the second.
constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL, kRefK1 = 0x0f0e0d0c0b0a0908ULL;

// The published SipHash-2-4-128 vectors (key 00..0f, message 00..n-1) check the shared
// core: state, compression, tail block and the 128-bit finalisation.
TEST(SipHash, MatchesPublishedSipHash24Vectors) {
  // The lengths sit around the 8-byte block: 7 is tail only, 8 and 16 end on a block boundary, and
  // 63 is seven full blocks with 7 bytes left over.
  const struct {
    std::size_t len;
    const char* want;
  } cases[] = {
      {0, "a3817f04ba25a8e66df67214c7550293"},  {7, "a1f1ebbed8dbc153c0b84aa61ff08239"},
      {8, "3b62a9ba6258f5610f83e264f31497b4"},  {15, "5493e99933b0a8117e08ec0f97cfc3d9"},
      {16, "6ee2a4ca67b054bbfd3315bf85230577"}, {63, "5150d1772f50834a503e069a973fbd7c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(siphash_128(2, 4, kRefK0, kRefK1, counting(c.len))), c.want) << "length " << c.len;
  }
}

// SipHash-1-3-128 against an independent implementation, run as a child process.
TEST(SipHash, Sip13MatchesIndependentReference) {
  const std::string script = std::string(VELMO_SOURCE_DIR) + "/tests/unit/config/siphash_ref.py";
  const std::array<std::uint64_t, 3> table_keys{0, 0x123456789abcdef0ULL, ~0ULL};
  const std::vector<std::string> messages{"", "/index.html", "index.html", "a", "exactly8",
                                          "/assets/app-3f9a1c.js", std::string(100, 'x')};
  for (std::uint64_t k1 : table_keys) {
    // One child process per key hashes all the messages. They travel as hex, so the empty message
    // is an empty argument that still gets its own line of output.
    std::vector<std::string> args{script, "1", "3", "0", std::to_string(k1)};
    for (const auto& m : messages) {
      std::string h;
      char buf[3];
      // unsigned char keeps a byte above 7f from being sign-extended and printed as more than two
      // digits.
      for (unsigned char c : m) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        h += buf;
      }
      args.push_back(h);
    }
    const auto run = velmo::process::run_and_capture("python3", args);
    ASSERT_TRUE(run.ok()) << run.error().message;
    ASSERT_EQ(run->exit_status, 0) << run->err;
    std::string want;
    // One line per message in argument order; comparing the whole output also catches a missing or
    // extra line.
    for (const auto& m : messages) want += hex(velmo::assets::siphash13_128(0, k1, m)) + "\n";
    EXPECT_EQ(run->out, want) << "key " << k1;
  }
}

}  // namespace
