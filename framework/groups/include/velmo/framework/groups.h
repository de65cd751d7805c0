// The framework's standard command groups behind the "plugin:" keys. Each group runs on the
// main thread after the command check and replies before handle() returns.
#pragma once

#include <memory>

#include "velmo/framework/call.h"
#include "velmo/framework/groups/resources.h"

namespace velmo::framework {

// Registers, in this order: paths, events, windows, web views, application information,
// resources, images, menus. There is no tray group: tray keys that pass
// the check find nothing to run. Thread: the main thread or before run().
void register_standard_groups(App& app);

namespace groups {

// The framework's own version, as the application group reports it.
inline constexpr const char* kFrameworkVersion = "1.0.0";

std::unique_ptr<CommandGroup> make_path_group(std::string app_identifier);
std::unique_ptr<CommandGroup> make_window_group();
std::unique_ptr<CommandGroup> make_webview_group();
std::unique_ptr<CommandGroup> make_app_group(const AppContext& context);
std::unique_ptr<CommandGroup> make_resources_group(std::shared_ptr<ResourceTable> resources);
std::unique_ptr<CommandGroup> make_image_group(std::shared_ptr<ResourceTable> resources);
// Menus need a native menu bar this shell does not build: every command answers
// "<command>: not supported on this platform".
std::unique_ptr<CommandGroup> make_menu_group();

}  // namespace groups
}  // namespace velmo::framework
