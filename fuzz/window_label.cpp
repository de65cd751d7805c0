// The window label: whatever the page sends, the label is [A-Za-z0-9_-]{1,48}: the first 48
// such characters of the text, or "velmo-game" when it has none (or is absent).
//
// Input: a first byte that is odd for an absent label, then the label.
#include <optional>
#include <string>

#include "check.h"
#include "main/window_commands.h"

namespace {

using velmo::shell::kChildLabelMax;
using velmo::shell::kDefaultChildLabel;

bool label_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  std::optional<std::string> label;
  if (data[0] % 2 == 0) label.emplace(velmo::fuzz::text_of(data + 1, size - 1));

  const std::string got = velmo::shell::sanitize_window_label(label);
  FUZZ_CHECK(!got.empty() && got.size() <= kChildLabelMax);
  for (char c : got) FUZZ_CHECK(label_char(c));

  std::string kept;
  for (char c : label.value_or(""))
    if (label_char(c) && kept.size() < kChildLabelMax) kept += c;
  FUZZ_CHECK(got == (kept.empty() ? std::string(kDefaultChildLabel) : kept));
  FUZZ_CHECK(velmo::shell::sanitize_window_label(got) == got);
  return 0;
}
