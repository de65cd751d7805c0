#include "velmo/framework/groups/path_ops.h"

#include <glib.h>

#include <array>
#include <utility>

#include "velmo/glib/owned.h"

namespace velmo::framework::groups {
namespace {

// Folds "." and ".." of a path without its leading '/'; allow_above_root keeps leading
// ".." parts (relative paths).
std::string normalize_parts(std::string_view path, bool allow_above_root) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (allow_above_root) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  std::string joined;
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) joined.push_back('/');
    joined.append(out[k]);
  }
  return joined;
}

std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The last part of a path, trailing '/' removed; "/" for the root alone.
std::string_view last_part(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path == "/") return {};
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string join2(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::optional<std::string> from_glib(const char* dir) {
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::string(dir);
}

std::optional<std::string> executable_folder() {
  const glib::Owned<gchar, g_free> exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return std::nullopt;
  const glib::Owned<gchar, g_free> dir(g_path_get_dirname(exe.get()));
  return std::string(dir.get());
}

}  // namespace

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string path_normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path_is_absolute(path);
  const bool trailing = path.back() == '/';
  std::string out = normalize_parts(path, !absolute);
  if (out.empty()) {
    if (absolute) return "/";
    return trailing ? "./" : ".";
  }
  if (trailing) out.push_back('/');
  return absolute ? "/" + out : out;
}

std::string path_join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  return joined.empty() ? "." : path_normalize(joined);
}

std::string path_resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  // Only the parts from the last absolute one on count. They are joined in one pass: a page
  // may send a million of them.
  size_t first = parts.size();
  bool absolute = false;
  while (first > 0 && !absolute) absolute = path_is_absolute(parts[--first]);
  std::string resolved;
  if (!absolute) {
    resolved = cwd;
    absolute = path_is_absolute(cwd);
  }
  for (size_t i = first; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    if (!resolved.empty()) resolved.push_back('/');
    resolved.append(parts[i]);
  }
  std::string out = normalize_parts(resolved, !absolute);
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string_view p = strip_trailing_slashes(path);
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return rooted ? "/" : ".";
  // Several '/' before the last part count as one.
  while (slash > 0 && p[slash - 1] == '/') --slash;
  if (slash == 0) return rooted ? "/" : ".";
  return std::string(p.substr(0, slash));
}

std::string path_basename(std::string_view path, std::string_view ext) {
  std::string_view base = last_part(path);
  if (!ext.empty() && base.size() > ext.size() && base.substr(base.size() - ext.size()) == ext) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

std::string path_extname(std::string_view path) {
  std::string_view base = last_part(path);
  const size_t dot = base.rfind('.');
  // No dot, a leading dot only (".profile"), or the part ".." itself.
  if (dot == std::string_view::npos || dot == 0 || base == "..") return "";
  return std::string(base.substr(dot));
}

std::optional<std::string> base_directory(std::string_view name, std::string_view app_identifier) {
  const std::string id(app_identifier);
  static constexpr std::array<std::pair<std::string_view, GUserDirectory>, 8> kSpecial = {{
      {"audio", G_USER_DIRECTORY_MUSIC},
      {"desktop", G_USER_DIRECTORY_DESKTOP},
      {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD},
      {"picture", G_USER_DIRECTORY_PICTURES},
      {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES},
      {"video", G_USER_DIRECTORY_VIDEOS},
  }};
  for (const auto& [n, dir] : kSpecial) {
    if (n == name) return from_glib(g_get_user_special_dir(dir));
  }
  if (name == "home") return from_glib(g_get_home_dir());
  if (name == "config") return from_glib(g_get_user_config_dir());
  if (name == "data" || name == "localData") return from_glib(g_get_user_data_dir());
  if (name == "cache") return from_glib(g_get_user_cache_dir());
  if (name == "temp") return from_glib(g_get_tmp_dir());
  if (name == "runtime") return from_glib(g_getenv("XDG_RUNTIME_DIR"));
  if (name == "font") return join2(g_get_user_data_dir(), "fonts");
  if (name == "executable") return join2(g_get_home_dir(), ".local/bin");
  if (name == "resource") return executable_folder();
  if (id.empty()) return std::nullopt;
  if (name == "appConfig") return join2(g_get_user_config_dir(), id);
  if (name == "appData" || name == "appLocalData") return join2(g_get_user_data_dir(), id);
  if (name == "appCache") return join2(g_get_user_cache_dir(), id);
  if (name == "appLog") return join2(join2(g_get_user_data_dir(), id), "logs");
  return std::nullopt;
}

}  // namespace velmo::framework::groups
