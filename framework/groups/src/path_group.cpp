// The path group: text operations on POSIX paths and the user's base folders.
#include <unistd.h>

#include <climits>

#include "table_group.h"
#include "velmo/framework/groups.h"
#include "velmo/framework/groups/path_ops.h"

namespace velmo::framework::groups {
namespace {

using nlohmann::json;

std::string current_dir() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string("/");
}

}  // namespace

std::unique_ptr<CommandGroup> make_path_group(std::string app_identifier) {
  std::map<std::string, Body, std::less<>> bodies;
  bodies["resolve_directory"] = [id = std::move(app_identifier)](Call& call) -> Result<json> {
    auto name = arg_required_text(call, "directory");
    if (!name) return name.error();
    auto base = base_directory(*name, id);
    if (!base) return command_error(call, "unknown base directory `" + *name + "`");
    const json* tail = arg_value(call, "path");
    if (tail == nullptr) return json(*base);
    if (!tail->is_string()) return invalid_args(call, "path", "expected a text");
    return json(path_join({*base, tail->get<std::string>()}));
  };
  bodies["resolve"] = [](Call& call) -> Result<json> {
    auto parts = arg_text_list(call, "paths");
    if (!parts) return parts.error();
    return json(path_resolve(*parts, current_dir()));
  };
  bodies["join"] = [](Call& call) -> Result<json> {
    auto parts = arg_text_list(call, "paths");
    if (!parts) return parts.error();
    return json(path_join(*parts));
  };
  // The one-path operations.
  const std::pair<const char*, std::function<json(const std::string&)>> unary[] = {
      {"normalize", [](const std::string& p) { return json(path_normalize(p)); }},
      {"dirname", [](const std::string& p) { return json(path_dirname(p)); }},
      {"extname", [](const std::string& p) { return json(path_extname(p)); }},
      {"is_absolute", [](const std::string& p) { return json(path_is_absolute(p)); }},
  };
  for (const auto& [name, op] : unary) {
    bodies[name] = [op = op](Call& call) -> Result<json> {
      auto path = arg_required_text(call, "path");
      if (!path) return path.error();
      return op(*path);
    };
  }
  bodies["basename"] = [](Call& call) -> Result<json> {
    auto path = arg_required_text(call, "path");
    if (!path) return path.error();
    const json* ext = arg_value(call, "ext");
    if (ext != nullptr && !ext->is_string()) return invalid_args(call, "ext", "expected a text");
    return json(path_basename(*path, ext ? ext->get<std::string>() : std::string()));
  };
  return std::make_unique<TableGroup>("path", std::move(bodies));
}

}  // namespace velmo::framework::groups
