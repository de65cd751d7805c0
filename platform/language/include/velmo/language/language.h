// The user's interface language as a Windows language identifier: primary language in
// the low 10 bits (Persian 0x29, English 0x09, Arabic 0x01, ...), sublanguage above.
// Read from the locale environment; no GTK, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::language {

inline constexpr std::uint16_t kPrimaryMask = 0x3FF;
inline constexpr std::uint16_t kLangNeutral = 0x0000;    // a language this table does not know
inline constexpr std::uint16_t kEnglishUnitedStates = 0x0409;  // the untranslated ("C") interface

// The locale variables that decide the interface language; absent when unset.
struct LocaleEnv {
  std::optional<std::string> language;     // LANGUAGE: colon-separated preference list
  std::optional<std::string> lc_all;       // LC_ALL
  std::optional<std::string> lc_messages;  // LC_MESSAGES
  std::optional<std::string> lang;         // LANG
  static LocaleEnv from_process();
};

// One locale name ("fa_IR.UTF-8", "en_GB", "de", "sr_RS@latin") as a language id;
// kLangNeutral for a language not in the table, "C"/"POSIX" and "" included.
std::uint16_t langid_for_locale(std::string_view locale);

// The interface language the way message catalogues choose it: the effective locale of
// messages is the first non-empty of LC_ALL, LC_MESSAGES and LANG; when that is unset,
// "C" or "POSIX" the interface is untranslated (English, United States) and LANGUAGE is
// not consulted. Otherwise LANGUAGE's first known entry wins over that locale.
std::uint16_t ui_language_for(const LocaleEnv& env);

// ui_language_for(LocaleEnv::from_process()).
std::uint16_t user_ui_language();

}  // namespace velmo::language
