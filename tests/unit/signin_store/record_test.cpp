// The record rules, the written text and the strict reader.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velmo/signin/record_store.h"

using namespace velmo::signin;

namespace {
// Sixteen characters, the shortest length the token cases below accept, so tests about other
// fields can use it as a valid token.
const std::string kTok16 = "abcdefghijklmnop";
}

TEST(RecordRules, UserIdLengthsAndAlphabet) {
  struct Case { std::string user_id; bool ok; };
  // Each text breaks at most one rule: 64 characters pass and 65 fail, and the refused short ones
  // each hold a character outside letters, digits, "_" and "-". The NUL case gives its length of
  // 3, because a plain literal would end at the NUL and arrive as the valid "a".
  const std::vector<Case> cases = {
      {"u1", true}, {std::string(64, 'a'), true}, {"Az09_-", true},
      {std::string(65, 'a'), false}, {"", false}, {"a.b", false}, {"a b", false},
      {"\xC3\xA9", false}, {"a/b", false}, {std::string("a\0b", 3), false},
  };
  // The token is valid in every case, so the outcome hangs on the user id alone.
  for (const auto& c : cases) EXPECT_EQ(new_shared_record(c.user_id, kTok16).has_value(), c.ok) << c.user_id;
}

TEST(RecordRules, TokenLengthsAndAlphabet) {
  struct Case { std::string token; bool ok; };
  // The cases about characters are padded to exactly 16, the lowest accepted length, so that
  // length cannot be what refuses them: 15 letters and one space fail because of the space.
  const std::vector<Case> cases = {
      {std::string(15, 't'), false}, {std::string(16, 't'), true}, {std::string(4096, 't'), true},
      {std::string(4097, 't'), false}, {"+-./=_~abcdefghi", true}, {"AZaz09" + std::string(10, '~'), true},
      {"abcdefghijklmno ", false}, {"abcdefghijklmno\"", false}, {"abcdefghijklmno\\", false},
      {"abcdefghijklmno\x80", false}, {"abcdefghijklmno%", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(new_shared_record("u1", c.token).has_value(), c.ok) << c.token;
  // An empty text holds no bad character, so this check alone does not refuse an empty token; the
  // refusal in the table comes from new_shared_record as a whole.
  EXPECT_FALSE(has_bad_token_char(""));
  EXPECT_TRUE(has_bad_token_char("ab c"));
}

TEST(RecordRules, NewRecordIsVersionOneStampedNow) {
  // The clock is read on both sides of the call, and the bounds include equality because all three
  // readings may fall in the same millisecond.
  const auto before = now_ms();
  const auto r = new_shared_record("u1", kTok16);
  const auto after = now_ms();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->v, 1);
  EXPECT_EQ(r->user_id, "u1");
  EXPECT_EQ(r->refresh_token, kTok16);
  EXPECT_GE(r->updated_at, before);
  EXPECT_LE(r->updated_at, after);
}

TEST(Clock, UnixMillisecondsTruncate) {
  struct Case { std::int64_t sec, nsec, ms; };
  // Rounding goes towards zero, not down: -1 s plus 999,999,999 ns is one nanosecond before the
  // epoch and gives 0, where rounding down would give -1. Likewise 1,900,000 ns gives 1.
  const std::vector<Case> cases = {
      {-1, 999'999'999, 0}, {-86400, 0, 0}, {0, 0, 0}, {0, 900'000, 0}, {0, 1'900'000, 1},
      {1, 999'999, 1000}, {1'700'000'000, 123'456'789, 1'700'000'000'123},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_ms(c.sec, c.nsec), c.ms) << c.sec << "." << c.nsec;
}

TEST(RecordText, WrittenFormIsByteExact) {
  struct Case { SharedRecord r; std::string text; };
  const std::vector<Case> cases = {
      {{1, "u1", kTok16, 1'700'000'000'000},
       R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1700000000000})"},
      {{1, "A-_", "a+b-c.d/e=f_g~h012", -5}, R"({"v":1,"user_id":"A-_","refresh_token":"a+b-c.d/e=f_g~h012","updated_at":-5})"},
      {{1, "u", "t", 0}, R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":0})"},
      // Not a valid record, but the writer escapes whatever it is given.
      {{1, "a\"\\\n\x01", "t", 0}, R"({"v":1,"user_id":"a\"\\\n\u0001","refresh_token":"t","updated_at":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(shared_record_json(c.r), c.text);
  const std::string tok(100, 'x');
  // The fixed part, with both strings and the time left empty, is 53 characters. Adding 2 for
  // "u1", 100 for the token and 13 digits gives 168. The blob limit test in vault_test.cpp builds
  // on the same 53.
  EXPECT_EQ(shared_record_json({1, "u1", tok, 1'700'000'000'000}).size(), 53u + 2 + tok.size() + 13);
}

TEST(RecordText, WrittenFormReadsBack) {
  // The time is the lowest 64-bit value. It is spelled as a subtraction because
  // 9223372036854775808 does not fit a signed 64-bit literal, even with a minus in front.
  const SharedRecord r{1, "user-1", "a+b-c.d/e=f_g~h012", -9'223'372'036'854'775'807 - 1};
  const auto back = parse_shared_record_text(shared_record_json(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user_id, r.user_id);
  EXPECT_EQ(back->refresh_token, r.refresh_token);
  EXPECT_EQ(back->updated_at, r.updated_at);
}

TEST(RecordText, ReadForms) {
  // An empty updated_at marks a text that must be refused. A readable text without that member
  // expects 0, so 0 and empty must not be swapped in new cases.
  struct Case { std::string text; std::optional<std::int64_t> updated_at; std::string user_id = "u1"; int v = 1; };
  const std::vector<Case> cases = {
      // readable
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":7})", 7},
      {" \t\r\n{ \"refresh_token\" : \"abcdefghijklmnop\" , \"user_id\":\"u1\",\"v\":1 }\n ", 0},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","x":{"a":[1,2.5e3,null,true,"s"]},"x":0})", 0},
      {R"(["v",1])", std::nullopt},
      {R"([1,"u1","abcdefghijklmnop"])", 0},
      {R"([ 1 , "u1" , "abcdefghijklmnop" , -42 ])", -42},
      {R"({"v":2,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", 0, "u1", 2},
      {R"({"v":255,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", 0, "u1", 255},
      {R"({"v":0,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", 0, "u1", 0},
      {R"({"\u0076":1,"user_id":"\u0075\u0031","refresh_token":"abcdefghijklmnop"})", 0},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":9223372036854775807})",
       9'223'372'036'854'775'807},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":-0})", 0},
      // unreadable
      {"{}", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
      {R"({"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":1,"refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":1,"user_id":"u1"})", std::nullopt},
      {R"({"v":1,"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1,"updated_at":2})", std::nullopt},
      {R"({"v":1,"user_id":"u1","\u0075ser_id":"u2","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"([1,"u1","abcdefghijklmnop",0,0])", std::nullopt},
      {R"([1,"u1"])", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"}x)", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"}{})", std::nullopt},
      {R"({"v":1.0,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":1e0,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":-1,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":-0,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":256,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":01,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":"1","user_id":"u1","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":1,"user_id":5,"refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":null})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":1.5})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":9223372036854775808})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":"1"})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","x":tru})", std::nullopt},
      {R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop",})", std::nullopt},
      {R"({"v":1,"user_id":"\ud800","refresh_token":"abcdefghijklmnop"})", std::nullopt},
      {"{\"v\":1,\"user_id\":\"u\x01\",\"refresh_token\":\"abcdefghijklmnop\"}", std::nullopt},
      {"{\"v\":1,\"user_id\":\"\xFF\",\"refresh_token\":\"abcdefghijklmnop\"}", std::nullopt},
      {"\xEF\xBB\xBF[1,\"u1\",\"abcdefghijklmnop\"]", std::nullopt},
      {"[1,\"u1\",\"abcdefghijklmnop\"]\f", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parse_shared_record_text(c.text);
    if (!c.updated_at) {
      EXPECT_FALSE(r) << c.text;
      continue;
    }
    // The fatal form is needed because the lines below dereference r; a refused text ends the
    // whole test here, so later cases do not run.
    ASSERT_TRUE(r) << c.text;
    // Versions other than 1 come back as written: the parser reads them, and turning them down is
    // left to the load, as the vault tests show for version 2.
    EXPECT_EQ(r->v, c.v) << c.text;
    EXPECT_EQ(r->user_id, c.user_id) << c.text;
    EXPECT_EQ(r->refresh_token, "abcdefghijklmnop") << c.text;
    EXPECT_EQ(r->updated_at, *c.updated_at) << c.text;
  }
}

// Texts that a general JSON parser reads otherwise than the grammar does.
TEST(RecordText, ReadsByTheGrammarNotByAParsersLimits) {
  // The closing brace is left off so that each text below can add its own members or trailing
  // bytes.
  const std::string head = R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop")";
  // Numbers past the range of a double are still JSON, and a skipped member may hold them.
  const auto huge = parse_shared_record_text(head + R"(,"x":1e400,"y":[-1E+999,123456789012345678901234567890]})");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->user_id, "u1");
  // A NUL byte is no white space, wherever it stands.
  EXPECT_FALSE(parse_shared_record_text(head + std::string("}\0", 2)));
  // The explicit lengths keep the NUL in the string. A reader that stopped at the NUL would see a
  // complete record in this text and in the one above, and wrongly accept both.
  EXPECT_FALSE(parse_shared_record_text(head + std::string("}\0{}", 4)));
  EXPECT_FALSE(parse_shared_record_text(std::string("\0", 1) + head + "}"));
  EXPECT_FALSE(parse_shared_record_text("\xEF\xBB\xBF" + head + "}"));
}

TEST(RecordText, DeepNestingInAnUnknownMemberIsRefusedNotACrash) {
  // The brackets balance, so the text is well-formed JSON and depth is the ground for refusal. A
  // reader that recursed once per level without a bound could run out of stack at 100,000 levels.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(parse_shared_record_text(R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","x":)" + deep + "}"));
}

TEST(Vault, ServiceNameIsTheDomainReversed) {
  // The labels are reversed as whole words and the fixed ending follows, so a.b.example.com
  // becomes com.example.b.a; a single label stays as it is.
  EXPECT_EQ(signin_service_for("velmo.io"), "io.velmo.desktop.signin");
  EXPECT_EQ(signin_service_for("a.b.example.com"), "com.example.b.a.desktop.signin");
  EXPECT_EQ(signin_service_for("localhost"), "localhost.desktop.signin");
  // The shared spec has to match the name derived from velmo.io, because a different service or
  // account would look for the record in another place.
  const auto spec = shared_vault_spec();
  EXPECT_EQ(spec.service, "io.velmo.desktop.signin");
  EXPECT_EQ(spec.account, "shared");
}
