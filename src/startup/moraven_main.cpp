// The desktop program: the set-up shared with moraven-invoke, then the
// window loop of the shell until the last window closes.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/file_access.hpp"
#include "diagnostics/startup.hpp"
#include "platform/shell/window.hpp"
#include "startup/incoming_paths.hpp"
#include "startup/setup.hpp"

int main(int argc, char** argv) {
  using namespace moraven;
  auto application = startup::build_application();

  platform::shell::ShellHooks hooks;
  hooks.setup = [](app::Application& app, const std::vector<std::string>& arguments,
                   const std::filesystem::path& working_folder) {
    return startup::setup_application(app, startup::LaunchData{arguments, working_folder});
  };
  hooks.collect_incoming = [](app::Application& app, std::span<const std::string> arguments,
                              const std::filesystem::path& working_folder) {
    return startup::collect_incoming_paths(app.states().get<app::FileAccess>().get(), arguments,
                                           working_folder);
  };
  // A normal end: the next start finds no open session to report.
  hooks.on_exit = [](app::Application& app) { diagnostics::finish_session(app); };

  int code = platform::shell::run_window(*application, argc, argv, std::move(hooks));
  application->shutdown();
  return code;
}
