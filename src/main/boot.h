// The setup's start address and the language the installer recorded. Main thread, inside
// the setup; the probe waits for its child processes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmo/framework/context.h"

namespace velmo::shell {

// The program's own page, served from the embedded assets under the local origin.
inline constexpr char kOwnPage[] = "index.html";

// A text whose first four bytes are not "http" gives kOwnPage; otherwise the text parsed
// as an absolute address (its serialisation). One that begins with "http" but does not
// parse is a fatal stop "invalid start address: <parser's error>".
std::string choose_start_url(std::string_view text);

// Primary language (language id & 0x3FF) -> boot language.
inline constexpr std::array<std::pair<std::uint16_t, std::string_view>, 3> LANGID_TO_BOOT_LANGUAGE{{
    {0x29, "fa"},
    {0x09, "en"},
    {0x01, "ar"},
}};

// The boot language of a language id: its primary part looked up; "" when not listed.
std::string boot_language_for(std::uint32_t langid);

// The child process that reads the installer's language for one vendor.
struct ProbeCommand {
  std::string program;
  std::vector<std::string> args;
};
ProbeCommand LANGUAGE_PROBE_COMMAND(std::string_view vendor, std::string_view product);

// The vendors whose registry keys the probe reads, in order: the publisher when present,
// then the identifier's second "."-separated component when it has a ".".
std::vector<std::string> probe_vendors(const framework::BuiltinConfig& config);

// The registry tool's output read as a number: the last white-space piece of the output
// (UTF-8, invalid bytes replaced), as an unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> parse_probe_output(std::string_view stdout_bytes);

// "fa", "en", "ar" or "": the first vendor whose probe gives a number decides; a tool that
// is missing, a missing key or an output without a number moves on. Never fails.
std::string probe_boot_language(const framework::BuiltinConfig& config);

}  // namespace velmo::shell
