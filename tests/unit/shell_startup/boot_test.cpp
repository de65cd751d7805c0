/*
 * Checks how the shell chooses its start address and how it learns the boot language from the
 * installer's registry value. The first tests call the separate steps directly: address choice,
 * language number to code, building the command, listing vendors and parsing the output. The
 * FakeReg tests then run the whole probe against a shell script named reg that stands first on
 * PATH. That script logs its arguments, so a test can check both the language found and which
 * queries were made, in which order.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "main/boot.h"
#include "velmo/appconfig/appconfig.h"

namespace {

namespace fs = std::filesystem;
using namespace velmo::shell;

// Text that begins with http is parsed and written back in normal form, so the result can differ
// from the input: the host becomes lower case, the default port 443 is dropped and an empty path
// becomes a slash. A leading space or a scheme in capitals is enough to fall back to index.html.
TEST(StartUrl, OwnPageUnlessTheTextBeginsWithHttp) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "index.html"},
      {"htt", "index.html"},
      {"HTTPS://app.velmo.io/", "index.html"},  // compared byte for byte, lower case
      {"ftp://app.velmo.io/", "index.html"},
      {" https://app.velmo.io/", "index.html"},
      {"https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2", "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2"},
      {"https://APP.velmo.io:443/api/sso/session?t=1", "https://app.velmo.io/api/sso/session?t=1"},
      {"http://app.velmo.io", "http://app.velmo.io/"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_start_url(c.text), c.want) << '"' << c.text << '"';
}

// Past the http prefix there is no fallback to the own page: "https" and "httpfoo" pass the prefix
// check, then fail to parse, and the process stops. ExitedWithCode accepts only a normal exit with
// status 134, not an end by signal, and the pattern wants a reason after the colon.
TEST(StartUrlDeathTest, HttpTextThatDoesNotParseIsAFatalStop) {
  for (const char* bad : {"https://exa mple.com/", "https", "httpfoo", "https://[::1/"}) {
    EXPECT_EXIT(choose_start_url(bad), testing::ExitedWithCode(134), "^invalid start address: .+\n$") << bad;
  }
}

// The low ten bits of the number are the primary language, the bits above them the sublanguage.
// 1065 is 0x0429, and 0x0429 & 0x3FF = 0x29, Persian. 2057 is 0x0809 and gives 0x09, the same
// English as 1033 (0x0409). 0x10429 still gives fa, so bits above the low sixteen change nothing.
TEST(BootLanguage, PrimaryLanguageDecides) {
  const struct {
    std::uint32_t id;
    const char* want;
  } cases[] = {{1065, "fa"}, {1033, "en"}, {2057, "en"}, {1025, "ar"}, {1031, ""}, {0, ""},
               {0x10429, "fa"}, {0xFFFFFFFF, ""}, {0x0809, "en"}, {0x3C01, "ar"}};
  for (const auto& c : cases) EXPECT_EQ(boot_language_for(c.id), c.want) << c.id;
}

// Each argument is a list element of its own, so the space in Installer Language needs no quoting.
// Vendor and product become the last two parts of the key.
TEST(ProbeCommand, IsTheRegistryQueryOfTheInstallersValue) {
  const ProbeCommand cmd = LANGUAGE_PROBE_COMMAND("velmo", "Velmo-orvanta");
  EXPECT_EQ(cmd.program, "reg");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"query", "HKCU\\Software\\velmo\\Velmo-orvanta", "/v", "Installer Language"}));
}

// The identifier is split at its dots and its second part is the fallback vendor: io.velmo gives
// velmo, while nodots has no second part. With no publisher either, the list is empty and a probe
// has nothing to ask.
TEST(ProbeCommand, VendorsArePublisherThenIdentifiersSecondPart) {
  auto c = velmo::appconfig::builtin_config();
  EXPECT_EQ(probe_vendors(c), (std::vector<std::string>{"velmo"}));
  c.publisher = "Acme";
  EXPECT_EQ(probe_vendors(c), (std::vector<std::string>{"Acme", "velmo"}));
  c.publisher.reset();
  c.identifier = "io.velmo";
  EXPECT_EQ(probe_vendors(c), (std::vector<std::string>{"velmo"}));
  c.identifier = "nodots";
  EXPECT_TRUE(probe_vendors(c).empty());
}

// The text is split at white space and the last piece alone must be a decimal number that fits 32
// bits; an earlier number is no fallback. The usual output ends in REG_SZ and 1065, so 1065 is
// read. One leading plus is allowed. 4294967296, one above the largest value, gives nothing
// instead of wrapping to 0.
TEST(ProbeOutput, LastWhiteSpacePieceAsAnUnsigned32BitNumber) {
  using O = std::optional<std::uint32_t>;
  const struct {
    const char* what;
    std::string out;
    O want;
  } cases[] = {
      {"tool's usual output",
       "\r\nHKEY_CURRENT_USER\\Software\\velmo\\Velmo-orvanta\r\n    Installer Language    REG_SZ    1065\r\n\r\n", 1065},
      {"bare number", "1033", 1033},
      {"plus sign", "+2057\n", 2057},
      {"largest", "4294967295", 4294967295u},
      {"overflow", "4294967296", O{}},
      {"long overflow", "99999999999999999999999", O{}},
      {"hexadecimal", "REG_SZ 0x429\n", O{}},
      {"minus", "-1065", O{}},
      {"only plus", "+", O{}},
      {"only minus", "-", O{}},
      {"double plus", "++1065", O{}},
      {"letters", "1065a", O{}},
      {"nothing", "", O{}},
      {"only white space", " \t\r\n", O{}},
      {"last piece wins", "1065 1033", 1033},
      {"no-break space separates", "REG_SZ\xC2\xA0" "1025", 1025},
      {"ideographic space separates", "x\xE3\x80\x80" "1025", 1025},
      {"invalid byte is no separator", "REG_SZ \x85" "1065", O{}},
      {"invalid byte attached", "1065\xFF", O{}},
      {"overlong space is no separator", "x\xC0\xA0" "1065", O{}},
      {"full-width digits are no digits", "\xEF\xBC\x91", O{}},
  };
  // White space is judged by UTF-8 characters, not by bytes. C2 A0 and E3 80 80 are spaces and
  // separate, but a lone 85 or the overlong C0 A0 is invalid and stays in the piece, which then is
  // no number.
  for (const auto& c : cases) EXPECT_EQ(parse_probe_output(c.out), c.want) << c.what;
}

// A stand-in registry tool on PATH: logs its arguments, and answers each key with the
// scripted output for it (standard output, standard error, exit code).
class FakeReg : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmo-reg-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and returns the same buffer, so it needs
    // writable text; dir_ takes its own copy of the path.
    dir_ = mkdtemp(tmpl.data());
    const fs::path script = dir_ / "reg";
    // The second argument, the key, becomes a file name by turning each backslash into an
    // underscore, and the .out and .err files of that name are played back. Each call adds one log
    // line with every argument in square brackets, so the borders between arguments stay visible.
    // Without an .out file the script exits with 1.
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '[%s]' \"$@\" >> \"$(dirname \"$0\")/log\"; echo >> \"$(dirname \"$0\")/log\"\n"
                             "f=\"$(dirname \"$0\")/$(printf '%s' \"$2\" | tr '\\\\' '_')\"\n"
                             "[ -f \"$f.out\" ] && cat \"$f.out\"\n"
                             "[ -f \"$f.err\" ] && cat \"$f.err\" >&2\n"
                             "[ -f \"$f.out\" ] || exit 1\n";
    fs::permissions(script, fs::perms::owner_all);
    // The folder comes first so that this reg is found before any other. The system folders stay
    // because the script itself calls dirname, tr and cat.
    const std::string path = dir_.string() + ":/usr/bin:/bin";
    setenv("PATH", path.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The base name must match what the script derives from the key. A second answer for the same
  // vendor overwrites the first, which the loop over installer values relies on.
  void answer(const std::string& vendor, const std::string& out, const std::string& err = {}) {
    const std::string base = (dir_ / ("HKCU_Software_" + vendor + "_Velmo-orvanta")).string();
    std::ofstream(base + ".out") << out;
    if (!err.empty()) std::ofstream(base + ".err") << err;
  }
  // With no .out file the script leaves standard output empty and exits with 1, as for a key that
  // is not there.
  void only_stderr(const std::string& vendor, const std::string& err) {
    std::ofstream((dir_ / ("HKCU_Software_" + vendor + "_Velmo-orvanta.err")).string()) << err;
  }
  std::string log() const {
    std::ifstream in(dir_ / "log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The key line names velmo even when a test uses this text for Acme; that does no harm, as only
  // the last piece is read.
  static std::string reg_output(const std::string& value) {
    return "\r\nHKEY_CURRENT_USER\\Software\\velmo\\Velmo-orvanta\r\n    Installer Language    REG_SZ    " + value +
           "\r\n\r\n";
  }

  fs::path dir_;
};

TEST_F(FakeReg, InstallerLanguageValuesGiveTheBootLanguage) {
  // The two empty results have different causes: 1031 is a number with no boot language, while
  // 0x429 is no decimal number at all.
  const std::map<std::string, std::string> cases{
      {"1065", "fa"}, {"1033", "en"}, {"2057", "en"}, {"1025", "ar"}, {"1031", ""}, {"0x429", ""}};
  for (const auto& [value, want] : cases) {
    answer("velmo", reg_output(value));
    EXPECT_EQ(probe_boot_language(velmo::appconfig::builtin_config()), want) << value;
  }
  // One query each time, exactly as the command is written.
  std::string one = "[query][HKCU\\Software\\velmo\\Velmo-orvanta][/v][Installer Language]\n", want;
  for (std::size_t i = 0; i < cases.size(); ++i) want += one;
  EXPECT_EQ(log(), want);
}

TEST_F(FakeReg, MissingKeyWritesOnlyToStandardErrorAndGivesNothing) {
  only_stderr("velmo", "ERROR: The system was unable to find the specified registry key or value.\r\n");
  EXPECT_EQ(probe_boot_language(velmo::appconfig::builtin_config()), "");
  EXPECT_EQ(log(), "[query][HKCU\\Software\\velmo\\Velmo-orvanta][/v][Installer Language]\n");
}

// Acme's empty standard output parses to nothing, which counts as a miss and lets the probe go on
// to the identifier's vendor. The two log lines prove the order.
TEST_F(FakeReg, PublisherIsTriedFirstAndAMissOnItMovesOn) {
  auto c = velmo::appconfig::builtin_config();
  c.publisher = "Acme";
  only_stderr("Acme", "ERROR: not found\r\n");
  answer("velmo", reg_output("1065"));
  EXPECT_EQ(probe_boot_language(c), "fa");
  EXPECT_EQ(log(),
            "[query][HKCU\\Software\\Acme\\Velmo-orvanta][/v][Installer Language]\n"
            "[query][HKCU\\Software\\velmo\\Velmo-orvanta][/v][Installer Language]\n");
}

// Only output without a number moves the probe on. 1031 parses, so Acme's answer is final although
// no language belongs to it; velmo would have given fa, and the log shows that it was never asked.
TEST_F(FakeReg, ANumberOutsideTheTableEndsTheProbe) {
  auto c = velmo::appconfig::builtin_config();
  c.publisher = "Acme";
  answer("Acme", reg_output("1031"));
  answer("velmo", reg_output("1065"));
  EXPECT_EQ(probe_boot_language(c), "");
  EXPECT_EQ(log(), "[query][HKCU\\Software\\Acme\\Velmo-orvanta][/v][Installer Language]\n");
}

TEST_F(FakeReg, ExitStatusAndStandardErrorAreNotLookedAt) {
  // The warning ends up on standard error, so its last word must not be taken for the last piece
  // of the output.
  answer("velmo", reg_output("1025"), "warning: something\n");
  EXPECT_EQ(probe_boot_language(velmo::appconfig::builtin_config()), "ar");
}

TEST_F(FakeReg, IdentifierWithoutDotAndNoPublisherStartsNoChild) {
  auto c = velmo::appconfig::builtin_config();
  c.identifier = "orvanta";
  answer("velmo", reg_output("1065"));
  EXPECT_EQ(probe_boot_language(c), "");
  // The script makes the log on its first call, so a missing log proves that no child ran. The
  // answer prepared for velmo would have given fa.
  EXPECT_FALSE(fs::exists(dir_ / "log"));
}

// A tool that cannot be started is no error for the caller: the probe ends with the empty
// language, just as for a missing key.
TEST_F(FakeReg, NoToolGivesTheEmptyLanguage) {
  fs::remove(dir_ / "reg");
  EXPECT_EQ(probe_boot_language(velmo::appconfig::builtin_config()), "");
}

}  // namespace
