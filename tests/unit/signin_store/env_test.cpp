// The shared sign-in switch, the sign-in folder's name and the sign-out marker reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "velmo/signin/signin_env.h"
#include "velmo/signin/signout.h"

using namespace velmo::signin;

namespace {

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before anything changes, because a later setenv may
  // overwrite the text that getenv points to. A variable that was unset leaves old_ empty, which
  // keeps it distinct from one that was set to an empty string.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // Puts back what the constructor found, so scopes on the same variable may nest as long as they
  // end in reverse order.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
 private:
  // A bare pointer, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(SharedSigninSwitch, OnlyZeroTurnsItOff) {
  struct Case { std::optional<std::string> value; bool on; };
  // Some literals are split after a hex escape because the escape would otherwise take in the
  // digit that follows it.
  const std::vector<Case> cases = {
      {std::nullopt, true}, {"0", false}, {" 0", false}, {"0\n", false}, {"\t0 ", false},
      {"\xE2\x80\x83" "0\xC2\xA0", false},  // em space, no-break space
      {"00", true}, {"false", true}, {"off", true}, {"1", true}, {"", true}, {"0 0", true},
      {"\xFF" "0", true},
  };
  for (const auto& c : cases) {
    ScopedEnv env("VELMO_SHARED_SIGNIN", c.value);
    EXPECT_EQ(shared_signin_enabled(), c.on) << c.value.value_or("<unset>");
  }
}

// These values must stay fixed: the hash is part of the folder's name, so a different hash would
// send the same home to another folder.
TEST(SigninDir, HomeHashExamples) {
  struct Case { std::string home; const char* hex; };
  const std::vector<Case> cases = {{"", "84222325"}, {"a", "8601ec8c"}, {"/home/user", "09ba673d"}};
  for (const auto& c : cases) EXPECT_EQ(home_hash_hex(home_hash(c.home)), c.hex) << c.home;
  // Small values keep their leading zeros, which holds the suffix at eight digits.
  EXPECT_EQ(home_hash_hex(0x0000abcd), "0000abcd");
}

// The first non-empty choice wins: VELMO_SIGNIN_DIR exactly as given, even relative or with a
// trailing space, then a hashed name under XDG_RUNTIME_DIR, then the same name under the temporary
// folder. A HOME that is unset, empty or the lone byte FF gives the hash of the empty string.
TEST(SigninDir, ChosenFromTheEnvironment) {
  struct Case {
    std::optional<std::string> signin_dir, xdg, home;
    std::string expected;  // "$TMP" stands for the temporary folder
  };
  const std::vector<Case> cases = {
      {"/x/given", "/run/u", "/home/user", "/x/given"},
      {"rel/dir ", std::nullopt, std::nullopt, "rel/dir "},
      {"", "/run/u", "/home/user", "/run/u/velmo-signin-09ba673d"},
      {std::nullopt, "/run/u", "a", "/run/u/velmo-signin-8601ec8c"},
      {std::nullopt, "", "/home/user", "$TMP/velmo-signin-09ba673d"},
      {std::nullopt, std::nullopt, std::nullopt, "$TMP/velmo-signin-84222325"},
      {std::nullopt, std::nullopt, "", "$TMP/velmo-signin-84222325"},
      {std::nullopt, std::nullopt, "\xFF", "$TMP/velmo-signin-84222325"},
  };
  velmo_test::TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  for (const auto& c : cases) {
    // All three are set or cleared in every case, so nothing from the caller's own environment can
    // decide the result.
    ScopedEnv a("VELMO_SIGNIN_DIR", c.signin_dir), b("XDG_RUNTIME_DIR", c.xdg), h("HOME", c.home);
    std::string expected = c.expected;
    // Searching from position 0 makes rfind a prefix test, and substr(4) drops "$TMP" but keeps
    // the slash after it.
    if (expected.rfind("$TMP", 0) == 0) expected = tmp.path().string() + expected.substr(4);
    EXPECT_EQ(signin_dir().string(), expected);
  }
}

// Zero is the answer for whatever is not exactly one decimal integer after trimming.
// 9223372036854775808 is one above the largest 64-bit value and gives 0 instead of being clamped,
// while the smallest value is still accepted.
TEST(SignedOutMarker, ParsesOneSignedInteger) {
  struct Case { std::string content; std::int64_t value; };
  const std::vector<Case> cases = {
      {"1700000000123\n", 1'700'000'000'123}, {" 42 ", 42}, {"+7", 7}, {"-5", -5}, {"007", 7},
      {"9223372036854775807", 9'223'372'036'854'775'807}, {"-9223372036854775808", INT64_MIN},
      {"", 0}, {"-", 0}, {"+", 0}, {"+-5", 0}, {"1e3", 0}, {"1 2", 0}, {"9223372036854775808", 0},
      {"1,000", 0}, {"0x10", 0}, {"\xFF" "1", 0}, {"\xC2\xA0" "12\xE2\x80\xA8", 12}, {"\xD9\xA1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_signed_out_at(c.content), c.value) << c.content;
}

TEST(SignedOutMarker, ReadsTheFileInTheFolder) {
  velmo_test::TempDir dir;
  EXPECT_EQ(read_signed_out_at(dir.path()), 0);
  // The unnamed stream closes at the end of the statement, so the text is on file before the next
  // read.
  std::ofstream(dir.path() / SIGNED_OUT_AT_FILE) << "1700000000123\n";
  EXPECT_EQ(read_signed_out_at(dir.path()), 1'700'000'000'123);
  EXPECT_EQ(read_signed_out_at(dir.path() / "missing"), 0);
}

// A pipe under the marker's name has no writer: opening it as a file would wait forever
// on the watcher's thread.
TEST(SignedOutMarker, APipeOrFolderUnderItsNameIsNoMarker) {
  velmo_test::TempDir dir;
  const auto marker = dir.path() / SIGNED_OUT_AT_FILE;
  ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
  EXPECT_EQ(read_signed_out_at(dir.path()), 0);
  // The name has to be free again before a folder can take it.
  std::filesystem::remove(marker);
  std::filesystem::create_directory(marker);
  EXPECT_EQ(read_signed_out_at(dir.path()), 0);
}

TEST(SignedOutMarker, WriteNeverGoesThroughALink) {
  velmo_test::TempDir dir;
  const auto victim = dir.path() / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, dir.path() / SIGNED_OUT_AT_FILE);
  // Following the link would put 42 into the victim, so both the refusal and the untouched text
  // are checked.
  EXPECT_FALSE(write_signed_out_at(dir.path(), 42));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}
