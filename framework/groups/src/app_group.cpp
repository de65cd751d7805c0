// The application-information group, and the menu group this shell does not support.
#include <cstdlib>
#include <set>
#include <tuple>

#include "table_group.h"
#include "velmo/framework/groups.h"

namespace velmo::framework::groups {
namespace {

using nlohmann::json;

// Application-event listeners that pages registered, by web view and event. Main thread only
// (every group body runs there).
struct Listeners {
  std::set<std::tuple<std::string, std::string, std::uint64_t>> entries;
};

}  // namespace

std::unique_ptr<CommandGroup> make_app_group(const AppContext& context) {
  std::map<std::string, Body, std::less<>> bodies;
  const json name = context.product_info.name;
  const json version = context.product_info.version.to_string();
  const json identifier = context.config.identifier;
  bodies["name"] = [name](Call&) -> Result<json> { return name; };
  bodies["version"] = [version](Call&) -> Result<json> { return version; };
  bodies["identifier"] = [identifier](Call&) -> Result<json> { return identifier; };
  bodies["framework_version"] = [](Call&) -> Result<json> { return json(kFrameworkVersion); };
  // The package kind this copy runs from, where the system says so; none otherwise.
  bodies["bundle_type"] = [](Call&) -> Result<json> {
    const char* appimage = std::getenv("APPIMAGE");
    return appimage != nullptr && *appimage != '\0' ? json("appimage") : json(nullptr);
  };
  bodies["supports_multiple_windows"] = [](Call&) -> Result<json> { return json(true); };

  auto listeners = std::make_shared<Listeners>();
  bodies["register_listener"] = [listeners](Call& call) -> Result<json> {
    auto event = arg_required_text(call, "event");
    if (!event) return event.error();
    auto handler = arg_u64(call, "handler");
    if (!handler) return handler.error();
    listeners->entries.emplace(call.webview().label(), *event, *handler);
    return json(nullptr);
  };
  bodies["remove_listener"] = [listeners](Call& call) -> Result<json> {
    auto event = arg_required_text(call, "event");
    if (!event) return event.error();
    auto id = arg_u64(call, "id");
    if (!id) return id.error();
    listeners->entries.erase({call.webview().label(), *event, *id});
    return json(nullptr);
  };
  return std::make_unique<TableGroup>("app", std::move(bodies));
}

std::unique_ptr<CommandGroup> make_menu_group() {
  static constexpr const char* kCommands[] = {
      "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text",
  };
  std::map<std::string, Body, std::less<>> bodies;
  for (const char* command : kCommands) {
    bodies[command] = [](Call& call) -> Result<json> {
      return command_error(call, "not supported on this platform");
    };
  }
  return std::make_unique<TableGroup>("menu", std::move(bodies));
}

}  // namespace velmo::framework::groups
