#include "velmo/language/language.h"

#include <array>
#include <cstdlib>

namespace velmo::language {
namespace {

// A language with the identifier of its usual country (sublanguage 1, except where the
// system's default differs).
struct Primary {
  std::string_view code;  // ISO 639 code as locale names spell it
  std::uint16_t langid;
};

constexpr std::array kPrimaries{
    Primary{"ar", 0x0401}, Primary{"bg", 0x0402}, Primary{"ca", 0x0403}, Primary{"zh", 0x0804},
    Primary{"cs", 0x0405}, Primary{"da", 0x0406}, Primary{"de", 0x0407}, Primary{"el", 0x0408},
    Primary{"en", 0x0409}, Primary{"es", 0x0C0A}, Primary{"fi", 0x040B}, Primary{"fr", 0x040C},
    Primary{"he", 0x040D}, Primary{"hu", 0x040E}, Primary{"is", 0x040F}, Primary{"it", 0x0410},
    Primary{"ja", 0x0411}, Primary{"ko", 0x0412}, Primary{"nl", 0x0413}, Primary{"nb", 0x0414},
    Primary{"no", 0x0414}, Primary{"nn", 0x0814}, Primary{"pl", 0x0415}, Primary{"pt", 0x0416},
    Primary{"ro", 0x0418}, Primary{"ru", 0x0419}, Primary{"hr", 0x041A}, Primary{"sk", 0x041B},
    Primary{"sq", 0x041C}, Primary{"sv", 0x041D}, Primary{"th", 0x041E}, Primary{"tr", 0x041F},
    Primary{"ur", 0x0420}, Primary{"id", 0x0421}, Primary{"uk", 0x0422}, Primary{"be", 0x0423},
    Primary{"sl", 0x0424}, Primary{"et", 0x0425}, Primary{"lv", 0x0426}, Primary{"lt", 0x0427},
    Primary{"tg", 0x0428}, Primary{"fa", 0x0429}, Primary{"vi", 0x042A}, Primary{"hy", 0x042B},
    Primary{"az", 0x042C}, Primary{"eu", 0x042D}, Primary{"mk", 0x042F}, Primary{"af", 0x0436},
    Primary{"ka", 0x0437}, Primary{"hi", 0x0439}, Primary{"ms", 0x043E}, Primary{"kk", 0x043F},
    Primary{"ky", 0x0440}, Primary{"sw", 0x0441}, Primary{"tk", 0x0442}, Primary{"uz", 0x0443},
    Primary{"tt", 0x0444}, Primary{"bn", 0x0445}, Primary{"pa", 0x0446}, Primary{"gu", 0x0447},
    Primary{"ta", 0x0449}, Primary{"te", 0x044A}, Primary{"kn", 0x044B}, Primary{"ml", 0x044C},
    Primary{"mr", 0x044E}, Primary{"mn", 0x0450}, Primary{"cy", 0x0452}, Primary{"km", 0x0453},
    Primary{"lo", 0x0454}, Primary{"gl", 0x0456}, Primary{"am", 0x045E}, Primary{"ne", 0x0461},
    Primary{"ps", 0x0463}, Primary{"fil", 0x0464}, Primary{"ha", 0x0468}, Primary{"yo", 0x046A},
    Primary{"ug", 0x0480}, Primary{"ckb", 0x0492}, Primary{"sr", 0x241A},
    Primary{"bs", 0x141A}, Primary{"ga", 0x083C}, Primary{"mt", 0x043A}, Primary{"so", 0x0477},
};

// Countries whose identifier differs from the language's usual one.
struct Regional {
  std::string_view code;
  std::string_view territory;
  std::uint16_t langid;
};

constexpr std::array kRegionals{
    Regional{"ar", "IQ", 0x0801}, Regional{"ar", "EG", 0x0C01}, Regional{"ar", "LY", 0x1001},
    Regional{"ar", "DZ", 0x1401}, Regional{"ar", "MA", 0x1801}, Regional{"ar", "TN", 0x1C01},
    Regional{"ar", "OM", 0x2001}, Regional{"ar", "YE", 0x2401}, Regional{"ar", "SY", 0x2801},
    Regional{"ar", "JO", 0x2C01}, Regional{"ar", "LB", 0x3001}, Regional{"ar", "KW", 0x3401},
    Regional{"ar", "AE", 0x3801}, Regional{"ar", "BH", 0x3C01}, Regional{"ar", "QA", 0x4001},
    Regional{"zh", "TW", 0x0404}, Regional{"zh", "HK", 0x0C04}, Regional{"zh", "SG", 0x1004},
    Regional{"zh", "MO", 0x1404}, Regional{"de", "CH", 0x0807}, Regional{"de", "AT", 0x0C07},
    Regional{"de", "LU", 0x1007}, Regional{"de", "LI", 0x1407}, Regional{"en", "GB", 0x0809},
    Regional{"en", "AU", 0x0C09}, Regional{"en", "CA", 0x1009}, Regional{"en", "NZ", 0x1409},
    Regional{"en", "IE", 0x1809}, Regional{"en", "ZA", 0x1C09}, Regional{"en", "IN", 0x4009},
    Regional{"en", "SG", 0x4809}, Regional{"es", "MX", 0x080A}, Regional{"es", "AR", 0x2C0A},
    Regional{"es", "CO", 0x240A}, Regional{"es", "CL", 0x340A}, Regional{"es", "US", 0x540A},
    Regional{"fr", "BE", 0x080C}, Regional{"fr", "CA", 0x0C0C}, Regional{"fr", "CH", 0x100C},
    Regional{"fr", "LU", 0x140C}, Regional{"it", "CH", 0x0810}, Regional{"nl", "BE", 0x0813},
    Regional{"pt", "PT", 0x0816}, Regional{"sv", "FI", 0x081D}, Regional{"ur", "IN", 0x0820},
    Regional{"ms", "BN", 0x083E}, Regional{"uz", "UZ", 0x0443}, Regional{"ro", "MD", 0x0818},
    Regional{"ru", "MD", 0x0819}, Regional{"bn", "BD", 0x0845}, Regional{"pa", "PK", 0x0846},
    Regional{"ta", "LK", 0x0849}, Regional{"ne", "IN", 0x0861}, Regional{"sr", "ME", 0x301A},
};

bool is_untranslated(std::string_view locale) {
  return locale == "C" || locale == "POSIX" || locale.starts_with("C.") || locale.starts_with("C@");
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::uint16_t langid_for_locale(std::string_view locale) {
  if (locale.empty() || is_untranslated(locale)) return kLangNeutral;
  // language[_territory][.codeset][@modifier]
  const std::size_t cut = locale.find_first_of(".@");
  const std::string_view name = locale.substr(0, cut);
  const std::size_t sep = name.find_first_of("_-");
  const std::string_view code = name.substr(0, sep);
  const std::string_view territory = sep == std::string_view::npos ? std::string_view{} : name.substr(sep + 1);
  for (const auto& r : kRegionals)
    if (r.code == code && r.territory == territory) return r.langid;
  for (const auto& p : kPrimaries)
    if (p.code == code) return p.langid;
  return kLangNeutral;
}

std::uint16_t ui_language_for(const LocaleEnv& e) {
  std::string_view effective;
  for (const auto* v : {&e.lc_all, &e.lc_messages, &e.lang}) {
    if (v->has_value() && !(*v)->empty()) {
      effective = **v;
      break;
    }
  }
  if (effective.empty() || is_untranslated(effective)) return kEnglishUnitedStates;

  if (e.language) {
    std::string_view list = *e.language;
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view entry = list.substr(0, colon);
      if (const std::uint16_t id = langid_for_locale(entry); id != kLangNeutral) return id;
      list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
  }
  return langid_for_locale(effective);
}

LocaleEnv LocaleEnv::from_process() {
  return LocaleEnv{env("LANGUAGE"), env("LC_ALL"), env("LC_MESSAGES"), env("LANG")};
}

std::uint16_t user_ui_language() { return ui_language_for(LocaleEnv::from_process()); }

}  // namespace velmo::language
