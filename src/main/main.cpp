#include <string>
#include <utility>

#include "main/args.h"
#include "main/dispatch.h"
#include "main/setup.h"
#include "main/signin_modes.h"
#include "main/startup.h"
#include "velmo/assets/asset_table.h"
#include "velmo/fatal.h"
#include "velmo/framework/app.h"
#include "velmo/framework/groups.h"

int main(int argc, char** argv) {
  using namespace velmo;
  const auto args = shell::collect_arguments(argc, argv);
  shell::run_signin_mode_if_asked(args);

  shell::prepare_webkit_environment();
  std::string panel_url = shell::choose_panel_url(args);
  std::string title = shell::window_title();

  framework::AppContext context = shell::create_context_on_thread(assets::embedded_assets());
  shell::apply_fixed_runtime_folder(context.config);

  framework::AppOptions options;
  options.command_handler = [](framework::Call& call) { return shell::dispatch_page_command(call); };
  options.setup = [env = shell::SetupEnv{std::move(title), std::move(panel_url)}](framework::App app) mutable {
    return shell::setup_shell(std::move(env), std::move(app));
  };
  auto app = framework::App::build(std::move(context), std::move(options));
  if (!app) fatal_stop("error while running velmo desktop shell", app.error().message);
  framework::register_standard_groups(*app);
  return app->run();
}
