/*
 * Parses and prints semantic versions. parse_semver peels the text from the right: build metadata
 * after the first "+", then the pre-release after the first "-", and what remains must be three
 * dotted numbers. The identifier and number helpers refuse malformed pieces, and a single bad
 * piece fails the whole parse.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "velmo/framework/context.h"

namespace velmo::framework {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric core part: at least one digit, no leading zero unless it is "0", fits u64.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With v =
    // 1844674407370955161, d = 5 passes and gives the u64 maximum, while d = 6 lowers the limit to
    // ...160 and is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Dot-separated non-empty identifiers; numeric ones in a pre-release take no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_no_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // After a trailing dot start equals the text's size, which substr allows; the empty identifier
    // is then refused, so "rc." fails.
    const std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
      all_digits = all_digits && is_digit(c);
    }
    // "rc.01" is refused, but "0" and "01a" pass.
    if (numeric_no_leading_zero && all_digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build_metadata.empty()) s += "+" + build_metadata;
  return s;
}

Result<SemVer> parse_semver(std::string_view text) {
  const auto fail = [&] { return Result<SemVer>::failure("invalid version \"" + std::string(text) + "\""); };
  SemVer v;
  std::string_view rest = text;

  // The "+" must be cut before looking for "-", because build metadata may hold dashes:
  // "1.0.0+a-b" has no pre-release. A second "+" ends up in the build text and fails the
  // identifier check.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return fail();
    v.build_metadata = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return fail();
    v.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return fail();
    if (!parse_number(rest.substr(0, dot), *parts[i])) return fail();
    rest = last ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

}  // namespace velmo::framework
