#include "main/boot.h"

#include <limits>

#include "main/args.h"
#include "velmo/process/process.h"
#include "velmo/url/url.h"

namespace velmo::shell {
namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one code point at s[i], advancing i; an invalid sequence gives U+FFFD and
// advances past its maximal valid prefix (at least one byte).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; lo = b0 == 0xE0 ? 0xA0 : 0x80; hi = b0 == 0xED ? 0x9F : 0xBF; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; lo = b0 == 0xF0 ? 0x90 : 0x80; hi = b0 == 0xF4 ? 0x8F : 0xBF; }
  else {
    ++i;
    return 0xFFFD;
  }
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += k;
  return k == len ? cp : 0xFFFD;
}

}  // namespace

std::string choose_start_url(std::string_view text) {
  if (text.size() < 4 || text.substr(0, 4) != "http") return kOwnPage;
  auto parsed = url::Url::parse(text);
  if (!parsed) fatal_stop("invalid start address", parsed.error().message);
  return parsed->href();
}

std::string boot_language_for(std::uint32_t langid) {
  const auto primary = static_cast<std::uint16_t>(langid & 0x3FF);
  for (const auto& [id, language] : LANGID_TO_BOOT_LANGUAGE)
    if (id == primary) return std::string(language);
  return {};
}

ProbeCommand LANGUAGE_PROBE_COMMAND(std::string_view vendor, std::string_view product) {
  return {"reg",
          {"query", "HKCU\\Software\\" + std::string(vendor) + "\\" + std::string(product), "/v",
           "Installer Language"}};
}

std::vector<std::string> probe_vendors(const framework::BuiltinConfig& config) {
  std::vector<std::string> vendors;
  if (config.publisher) vendors.push_back(*config.publisher);
  const std::string_view id = config.identifier;
  if (const auto dot = id.find('.'); dot != std::string_view::npos) {
    const std::string_view rest = id.substr(dot + 1);
    vendors.emplace_back(rest.substr(0, rest.find('.')));
  }
  return vendors;
}

std::optional<std::uint32_t> parse_probe_output(std::string_view out) {
  // The last piece between white space; code points outside ASCII stand as a byte that is
  // no digit, which is all the number parse below needs of them.
  std::string piece, last;
  for (std::size_t i = 0; i < out.size();) {
    const char32_t c = next_code_point(out, i);
    if (is_white_space(c)) {
      if (!piece.empty()) last = std::move(piece);
      piece.clear();
    } else {
      piece += c < 0x80 ? static_cast<char>(c) : '\x7f';
    }
  }
  if (!piece.empty()) last = std::move(piece);
  if (last.empty()) return std::nullopt;

  std::string_view digits = last;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string probe_boot_language(const framework::BuiltinConfig& config) {
  const std::string product = config.product_name.value_or("");
  for (const auto& vendor : probe_vendors(config)) {
    const ProbeCommand cmd = LANGUAGE_PROBE_COMMAND(vendor, product);
    // The exit status is not looked at and standard error is dropped: only a number in
    // standard output counts.
    const auto run = process::run_and_capture(cmd.program, cmd.args);
    if (!run) continue;
    if (const auto number = parse_probe_output(run->out)) return boot_language_for(*number);
  }
  return {};
}

}  // namespace velmo::shell
