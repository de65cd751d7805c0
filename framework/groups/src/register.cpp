/*
 * Adds the standard command groups to an app in one call. The resources and image groups share one
 * table, so an id that the image group gives out can be closed through the resources group.
 */
#include "velmo/framework/groups.h"

namespace velmo::framework {

void register_standard_groups(App& app) {
  using namespace groups;
  // Images are resources: one table serves both groups.
  auto resources = std::make_shared<ResourceTable>();
  app.register_group(make_path_group(app.context().config.identifier));
  app.register_group(make_event_group());
  app.register_group(make_window_group());
  app.register_group(make_webview_group());
  app.register_group(make_app_group(app.context()));
  app.register_group(make_resources_group(resources));
  app.register_group(make_image_group(resources));
  app.register_group(make_menu_group());
}

}  // namespace velmo::framework
