/*
 * Checks how the raw text of a call becomes a command and its arguments. read_call_head splits the
 * text at line feeds into an address, a command written as a JSON string, and a body it hands on
 * as it stands. read_call_args then goes by the body's first letter, j for JSON or b for base64
 * bytes; a second line in a j body lists the paths where separately delivered strings belong.
 * Refusals either name the command or, for a broken form, give kMalformedCall.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_text.h"

namespace velmo::framework::detail {
namespace {

using nlohmann::json;

// The depth equals n: nest(2) is [[]].
std::string nest(int n) { return std::string(n, '[') + std::string(n, ']'); }

// An array of n zeros.
std::string zeros(std::size_t n) {
  std::string out = "[";
  // The comma goes before each item but the first, so zeros(3) is [0,0,0] and zeros(0) is [], with
  // no trailing comma for JSON to refuse.
  for (std::size_t i = 0; i < n; ++i) out += i ? ",0" : "0";
  return out + "]";
}

TEST(CallHead, AddressAndCommandOnly) {
  const auto head = read_call_head("https://a.example/p?q\n\"plugin:event|emit\"\nj{\"x\":1}");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->address, "https://a.example/p?q");
  EXPECT_EQ(head->command, "plugin:event|emit");
  EXPECT_EQ(head->body, "j{\"x\":1}");
  // The name is any string, escapes decoded.
  EXPECT_EQ(read_call_head("a\n\"x\\u0000\\ny\"\nj{}")->command, std::string("x\0\ny", 4));

  // These fail for a missing line, a name that is not a quoted string, extra text after the name,
  // an empty name, or a quote left open.
  for (const char* bad : {"", "a", "a\n\"c\"", "a\nc\nj{}", "a\n\"c\" \"d\"\nj{}", "a\n[\"c\"]\nj{}",
                          "a\n\"c\"[[[[[[\nj{}", "a\n\nj{}", "a\n\"c\nj{}"})
    EXPECT_FALSE(read_call_head(bad)) << bad;
  // The length of 12 carries the NUL into the string. A plain literal would end there and be
  // refused for its missing line feed, not for the text after the NUL.
  EXPECT_FALSE(read_call_head(std::string("a\n\"c\"\0[[\nj{}", 12)));
}

// Builds the head by hand, so only the body and the strings vary. at() throws if the reader asks
// for an item past the count it was given, and nullopt plays an item that is not text.
Result<Payload> args_of(const std::string& body, const std::vector<std::optional<std::string>>& parts = {}) {
  CallHead head{"a", "cmd", body};
  return read_call_args(head, parts.size(), [&](std::size_t i) { return parts.at(i); });
}

TEST(CallArgs, BoundsHoldOnEveryRoad) {
  const std::string deep = "command cmd: the arguments nest deeper than 64";
  const std::string large = "command cmd: the arguments are too large";
  const std::string not_json = "command cmd: the arguments are not JSON data";
  // Depth counts objects and arrays together, so an object around 64 arrays is 65 deep. Brackets
  // inside a string do not count, but an escaped backslash must not hide the closing quote: in
  // that row the 64 arrays after the string, plus the outer one, make 65.
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: accepted
  } cases[] = {
      {"64 deep", "j" + nest(64), ""},
      {"65 deep", "j" + nest(65), deep},
      {"65 deep inside an object", "j{\"a\":" + nest(64) + "}", deep},
      {"far deeper", "j" + nest(100000), deep},
      {"brackets inside strings", "j[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]", ""},
      {"a string ending in a backslash", "j[\"\\\\\"," + nest(64) + "]", deep},
      {"deep paths", "j{\"s\":null}\n" + nest(65), deep},
      {"as many values as allowed", "j" + zeros(kMaxCallValues), ""},
      {"one value more", "j" + zeros(kMaxCallValues + 1), large},
      {"not JSON", "j{", not_json},
      {"text after a NUL", std::string("j{}\0{", 5), not_json},
      {"no form", "", kMalformedCall},
      {"unknown form", "x{}", kMalformedCall},
  };
  for (const auto& c : cases) {
    // The string s is placed by none of these rows, so the accepted ones also show that an
    // unclaimed string is no error.
    auto r = args_of(c.body, {"s"});
    if (c.error.empty()) EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().message);
    else EXPECT_TRUE(!r && r.error().message == c.error) << c.name << ": " << (r ? "accepted" : r.error().message);
  }
  // Being accepted is not enough: all 64 levels must survive the parse.
  EXPECT_EQ(std::get<json>(*args_of("j" + nest(64))).dump(), nest(64));
}

TEST(CallArgs, TextOverTheBoundIsRefused) {
  const std::string large = "command cmd: the arguments are too large";
  // The x's alone reach the bound, and the quotes around them take the text past it.
  const auto as_text = args_of("j\"" + std::string(kMaxCallBytes, 'x') + "\"");
  EXPECT_TRUE(!as_text && as_text.error().message == large);
  // The bound is the call's: its JSON text and its long strings together.
  for (const std::size_t part : {kMaxCallBytes - 1024, kMaxCallBytes}) {
    CallHead head{"a", "cmd", "j{\"s\":null}\n[[\"s\"]]"};
    // The JSON and its path are far shorter than 1024 bytes, so the first size fits. The second
    // fills the bound alone, and the JSON text tips it over.
    const auto r = read_call_args(head, 1, [part](std::size_t) { return std::string(part, 'x'); });
    EXPECT_EQ(r ? "" : r.error().message, part == kMaxCallBytes ? large : "") << part;
  }
}

// Paths pair with the last strings in order: with three paths and four strings, "stray" is left
// over and A goes to the first path. A number in a path is an array index, so ["b",1] fills the
// null in [1,null].
TEST(CallArgs, LongStringsGoWhereTheirPathsSay) {
  const auto placed = args_of(R"(j{"a":null,"b":[1,null],"c":{"d":null}})" "\n" R"([["a"],["b",1],["c","d"]])",
                              {"stray", "A", "B", std::string("C\0c", 3)});
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(std::get<json>(*placed), json({{"a", "A"}, {"b", {1, "B"}}, {"c", {{"d", std::string("C\0c", 3)}}}}));
  // An empty path names the whole document, so the string becomes the argument itself.
  const auto whole = args_of("jnull\n[[]]", {"all"});
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::get<json>(*whole), json("all"));

  // A path must lead to a null that is still unfilled, so a second use of one fails: the place
  // already holds text. "0" is a key and not an index, so it finds nothing in an array.
  const struct {
    const char* name;
    std::string body;
    std::vector<std::optional<std::string>> parts;
  } bad[] = {
      {"more paths than strings", "j{\"a\":null,\"b\":null}\n[[\"a\"],[\"b\"]]", {"A"}},
      {"a path to a value", "j{\"a\":1}\n[[\"a\"]]", {"A"}},
      {"a path used twice", "j{\"a\":null}\n[[\"a\"],[\"a\"]]", {"A", "B"}},
      {"a missing key", "j{\"a\":null}\n[[\"b\"]]", {"A"}},
      {"an index past the end", "j[null]\n[[1]]", {"A"}},
      {"a key into an array", "j[null]\n[[\"0\"]]", {"A"}},
      {"paths not a list", "j{\"a\":null}\n{}", {"A"}},
      {"an item that is not text", "j{\"a\":null}\n[[\"a\"]]", {std::nullopt}},
  };
  for (const auto& b : bad) {
    const auto r = args_of(b.body, b.parts);
    EXPECT_TRUE(!r && r.error().message == kMalformedCall) << b.name;
  }
}

TEST(CallArgs, RawBytes) {
  // The leading b selects the byte form, and the result holds the byte vector instead of JSON.
  const auto r = args_of("bYWJj");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*r), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

}  // namespace
}  // namespace velmo::framework::detail
