#include "main/boot.h"

#include <limits>

#include "velmo/fatal.h"
#include "velmo/process/process.h"
#include "velmo/text/utf8.h"
#include "velmo/url/url.h"

namespace velmo::shell {
namespace {

// The code point at s[i], advancing i; a byte that starts no UTF-8 sequence stands as
// U+FFFD, which is neither white space nor a digit.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  if (auto cp = text::next_code_point(s, i)) return *cp;
  ++i;
  return 0xFFFD;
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
    if (text::is_white_space(c)) {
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
