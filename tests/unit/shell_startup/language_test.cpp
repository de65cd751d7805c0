/*
 * Checks how Unix locale settings become 16-bit Windows language ids. One table maps single locale
 * names, a second passes the four variables as plain values to test which of them decides, and the
 * last test sets the real environment to show that user_ui_language reads it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "velmo/language/language.h"

namespace {

using velmo::language::LocaleEnv;
using velmo::language::langid_for_locale;
using velmo::language::ui_language_for;

// The sublanguage sits above the low ten bits: en_GB is (2 << 10) | 0x09 = 0x0809. A bare en gets
// the same id as en_US, and a codeset after the dot changes nothing. Unknown names give 0, and
// far_IR shows that the language must match whole, not by its first two letters.
TEST(Language, LocaleNamesGiveWindowsLanguageIds) {
  const struct {
    const char* locale;
    std::uint16_t id;
  } cases[] = {
      {"fa_IR.UTF-8", 0x0429}, {"fa_IR", 0x0429},     {"fa", 0x0429},          {"en_US.UTF-8", 0x0409},
      {"en_GB.UTF-8", 0x0809}, {"en", 0x0409},        {"ar_SA.UTF-8", 0x0401}, {"ar_EG", 0x0C01},
      {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0C07},     {"fr_FR", 0x040C},       {"fr_CA.UTF-8", 0x0C0C},
      {"es_ES.UTF-8", 0x0C0A}, {"es_MX", 0x080A},     {"ru_RU.UTF-8", 0x0419}, {"tr_TR.UTF-8", 0x041F},
      {"zh_CN.UTF-8", 0x0804}, {"zh_TW.UTF-8", 0x0404}, {"ja_JP.UTF-8", 0x0411}, {"pt_BR", 0x0416},
      {"pt_PT", 0x0816},       {"sr_RS@latin", 0x241A}, {"ps_AF.UTF-8", 0x0463}, {"en-GB", 0x0809},
      {"xx_YY", 0x0000},       {"C", 0x0000},         {"POSIX", 0x0000},       {"C.UTF-8", 0x0000},
      {"", 0x0000},            {"fa_", 0x0429},        {"far_IR", 0x0000},
  };
  for (const auto& c : cases) EXPECT_EQ(langid_for_locale(c.locale), c.id) << '"' << c.locale << '"';
}

// The first non-empty value of LC_ALL, LC_MESSAGES and LANG is the locale. LANGUAGE counts only
// when that locale is set and is not C or POSIX; its entries are tried in turn, so eo:de_AT:fa
// skips the unknown eo and gives 0x0C07. An unset or untranslated locale means English, but an
// unknown language gives 0.
TEST(Language, EnvironmentChoosesTheInterfaceLanguage) {
  using O = std::optional<std::string>;
  const struct {
    const char* what;
    // The values stand in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
    LocaleEnv env;
    std::uint16_t id;
  } cases[] = {
      {"LANG alone", {O{}, O{}, O{}, O{"fa_IR.UTF-8"}}, 0x0429},
      {"LC_MESSAGES over LANG", {O{}, O{}, O{"de_DE.UTF-8"}, O{"fa_IR.UTF-8"}}, 0x0407},
      {"LC_ALL over both", {O{}, O{"ar_SA.UTF-8"}, O{"de_DE.UTF-8"}, O{"fa_IR.UTF-8"}}, 0x0401},
      {"empty LC_ALL is unset", {O{}, O{""}, O{""}, O{"fa_IR.UTF-8"}}, 0x0429},
      {"LANGUAGE first entry wins", {O{"fa:en"}, O{}, O{}, O{"en_US.UTF-8"}}, 0x0429},
      {"LANGUAGE unknown entry skipped", {O{"eo:de_AT:fa"}, O{}, O{}, O{"en_US.UTF-8"}}, 0x0C07},
      {"LANGUAGE empty entries skipped", {O{"::ru"}, O{}, O{}, O{"en_US.UTF-8"}}, 0x0419},
      {"LANGUAGE of nothing known", {O{"eo"}, O{}, O{}, O{"tr_TR.UTF-8"}}, 0x041F},
      {"LANGUAGE ignored under C", {O{"fa"}, O{}, O{}, O{"C"}}, 0x0409},
      {"LANGUAGE ignored without locale", {O{"fa"}, O{}, O{}, O{}}, 0x0409},
      {"C.UTF-8 is untranslated", {O{}, O{"C.UTF-8"}, O{}, O{"fa_IR.UTF-8"}}, 0x0409},
      {"POSIX is untranslated", {O{}, O{}, O{"POSIX"}, O{"fa_IR.UTF-8"}}, 0x0409},
      {"nothing set", {O{}, O{}, O{}, O{}}, 0x0409},
      {"unknown language", {O{}, O{}, O{}, O{"xx_YY.UTF-8"}}, 0x0000},
  };
  for (const auto& c : cases) EXPECT_EQ(ui_language_for(c.env), c.id) << c.what;
}

TEST(Language, ReadsTheProcessEnvironment) {
  // These three would outrank LANG, so values from the caller's environment must go first. LANG
  // stays Persian when LC_ALL is added, which shows that LC_ALL wins.
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "fa_IR.UTF-8", 1);
  EXPECT_EQ(velmo::language::user_ui_language(), 0x0429);
  setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(velmo::language::user_ui_language(), 0x0809);
}

}  // namespace
