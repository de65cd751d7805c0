// The installer name: whatever the page sends, the name is one safe path piece (a file
// directly inside the update folder) or "bad installer name".
#include <filesystem>
#include <string>

#include "check.h"
#include "main/update_commands.h"

namespace {

namespace fs = std::filesystem;
using velmo::shell::update::INSTALLER_NAME_MAX;
using velmo::shell::update::sanitize_installer_name;

bool kept_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// The name as the rules build it, or "" for a refusal.
std::string reference(std::string_view filename) {
  std::string last;
  for (char c : filename) {
    if (c == '/' || c == '\\')
      last.clear();
    else if (kept_char(c))
      last += c;
  }
  while (!last.empty() && last.front() == '.') last.erase(0, 1);
  while (!last.empty() && last.back() == '.') last.pop_back();
  return last.size() > INSTALLER_NAME_MAX ? std::string() : last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view filename = velmo::fuzz::text_of(data, size);
  const auto name = sanitize_installer_name(filename);
  const std::string expected = reference(filename);
  if (!name) {
    FUZZ_CHECK(name.error().message == "bad installer name");
    FUZZ_CHECK(expected.empty());
    return 0;
  }
  FUZZ_CHECK(*name == expected);
  FUZZ_CHECK(!name->empty() && name->size() <= INSTALLER_NAME_MAX);
  for (char c : *name) FUZZ_CHECK(kept_char(c));
  FUZZ_CHECK(name->front() != '.' && name->back() != '.');

  const fs::path folder = "/tmp/velmo-update";
  const fs::path joined = (folder / *name).lexically_normal();
  FUZZ_CHECK(joined.parent_path() == folder);
  FUZZ_CHECK(joined.filename() == *name);
  FUZZ_CHECK(fs::path(*name).relative_path() == fs::path(*name));

  const auto again = sanitize_installer_name(*name);
  FUZZ_CHECK(again.ok() && *again == *name);
  return 0;
}
