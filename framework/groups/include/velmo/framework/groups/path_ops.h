// The path group's operations on text, with the POSIX path rules that page scripts know:
// no file system access except where a function says so. No GTK.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::framework::groups {

// Lexical clean-up: repeated '/' collapsed, "." dropped, ".." folded (kept above the start
// of a relative path, dropped at the root); "" gives "."; a trailing '/' is kept.
std::string path_normalize(std::string_view path);
// The non-empty parts joined with '/' and normalized; no parts gives ".".
std::string path_join(const std::vector<std::string>& parts);
// Parts taken right to left until one is absolute, then cwd in front; normalized, and
// without a trailing '/' unless it is the root.
std::string path_resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string path_dirname(std::string_view path);
// The last part, without trailing '/'; ext is removed from its end when it is a proper suffix.
std::string path_basename(std::string_view path, std::string_view ext = {});
// From the last '.' of the last part, or "" when the part has none (or only a leading one).
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

// Where a named base directory lives for this user, after the XDG rules; app_identifier
// names the program's own folders ("appConfig" is config/<identifier>). Nothing for an
// unknown name or a folder this system does not define.
std::optional<std::string> base_directory(std::string_view name, std::string_view app_identifier);

}  // namespace velmo::framework::groups
