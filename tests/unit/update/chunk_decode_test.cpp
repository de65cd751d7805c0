// The chunk decoder against the byte-at-a-time reference on generated texts: whatever the
// mix of symbols, skipped bytes, "=" and stray bytes, and wherever they fall against the
// decoder's groups of four and runs of sixteen or thirty-two, both give the same bytes or
// both refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "main/update_commands.h"
#include "velmo/testing/reference_base64.h"

namespace velmo::shell {
namespace {

using update::decode_chunk_base64;
using velmo::testing::reference_decode_base64;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    out += kAlphabet[bytes[i] >> 2];
    out += kAlphabet[(bytes[i] & 3) << 4];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const std::uint32_t v = bytes[i] << 8 | bytes[i + 1];
    out += kAlphabet[v >> 10];
    out += kAlphabet[(v >> 4) & 63];
    out += kAlphabet[(v << 2) & 63];
    out += '=';
  }
  return out;
}

// The decoder works in place: on a copy, as the chunk command does on its own argument.
std::optional<std::vector<std::uint8_t>> decode(std::string text, std::string* error = nullptr) {
  const auto got = decode_chunk_base64(text);
  if (!got.ok()) {
    if (error) *error = got.error().message;
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(got->begin(), got->end());
}

// Both decoders on one text; the trace names the text when they part.
void agree(const std::string& text) {
  const auto want = reference_decode_base64(text);
  std::string error;
  const auto got = decode(text, &error);
  ASSERT_EQ(got.has_value(), want.has_value()) << "text of " << text.size() << " bytes: " << text.substr(0, 200);
  if (!got) {
    EXPECT_EQ(error, "bad base64");
  } else {
    ASSERT_EQ(*got, *want) << "text of " << text.size() << " bytes: " << text.substr(0, 200);
  }
}

TEST(ChunkDecode, EdgeCasesAgreeWithTheReference) {
  const std::string cases[] = {
      "", "Y", "YQ", "YQ=", "YQ==", "YQ=====", "YWJj", "YWJj=", "YWJj===", "YW Jj\n", "\tYW\r\nJj ",
      "YQ*", "YW-j", "YW_j", "YQ=*garbage", "=", "==YWJj", "   ", "\n\n\n\n", "+/+/", "YW\xc3\xa9",
      std::string("YW\0j", 4), "////////////////", "AAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAA",
      "AAAAAAAAAAAAAAA=", "AAAAAAAAAAAAAAAA=AAAA", "AAAAAAAAAAAAAAA AAAAAAAAAAAAAAAAA",
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA*", "*AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
  };
  for (const auto& c : cases) agree(c);
}

// Every byte value at every place of a text that spans two runs of thirty-two and a tail.
TEST(ChunkDecode, EveryByteAtEveryPlace) {
  const std::string base = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVoYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXo";  // 70 symbols
  for (std::size_t at = 0; at <= base.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string text = base;
      text.insert(at, 1, static_cast<char>(b));
      agree(text);
      if (HasFatalFailure()) return;
    }
  }
}

// Encoded random bytes of every length up to a few runs, plain, padded or not, and with
// skipped bytes dropped in at random places.
TEST(ChunkDecode, EncodedBytesWithAndWithoutBlanks) {
  std::mt19937 rng(12);
  const char blanks[] = {'\t', '\n', '\r', ' '};
  for (std::size_t len = 0; len <= 200; ++len) {
    std::vector<std::uint8_t> bytes(len);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::string text = encode(bytes);
    const auto got = decode(text);
    ASSERT_TRUE(got) << len;
    ASSERT_EQ(*got, bytes) << len;
    agree(text.substr(0, text.find('=')));
    std::string spread = text;
    for (int k = 0; k < 1 + static_cast<int>(len / 16); ++k)
      spread.insert(rng() % (spread.size() + 1), 1, blanks[rng() % 4]);
    agree(spread);
    if (HasFatalFailure()) return;
  }
}

// Random texts over a mix weighted towards symbols, so refusals and ends fall anywhere.
TEST(ChunkDecode, RandomMixes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t len = rng() % 120;
    std::string text;
    for (std::size_t k = 0; k < len; ++k) {
      const unsigned r = rng() % 1000;
      if (r < 930) text += kAlphabet[rng() % 64];
      else if (r < 970) text += "\t\n\r "[rng() % 4];
      else if (r < 985) text += '=';
      else text += static_cast<char>(rng() % 256);
    }
    agree(text);
    if (HasFatalFailure()) return;
  }
}

// A chunk of the size a page sends, wrapped as mail wraps it, and the same with one stray
// byte near its end: refused whole.
TEST(ChunkDecode, LargeWrappedChunk) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> bytes((1 << 20) + 2);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  const std::string plain = encode(bytes);
  std::string wrapped;
  for (std::size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\r\n";
  const auto got = decode(wrapped);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, bytes);
  agree(wrapped);
  wrapped[wrapped.size() - 10] = '.';
  agree(wrapped);
}

}  // namespace
}  // namespace velmo::shell
