// The system temporary folder, as the environment names it. Any thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "velmo/result.h"

namespace velmo {

// The folder that TMPDIR (or TMP, TEMP, TEMPDIR) names, else /tmp, created with its missing
// parents. std::filesystem::temp_directory_path refuses a folder that does not exist yet,
// which a fresh TMPDIR often is. A failure is the system's text.
inline Result<std::filesystem::path> temp_folder() {
  std::filesystem::path folder = "/tmp";
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = std::getenv(name); value && *value) {
      folder = value;
      break;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(ec.message());
  return folder;
}

}  // namespace velmo
