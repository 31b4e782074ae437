#pragma once
// The desktop program's window: one GTK application (single instance under
// the application identifier), one window "main" with one web view showing
// the embedded interface, command calls from the page through the "ipc"
// scheme, events and progress messages back into the page, the shell's own
// plug-in commands (dialogs, opener, notifications, ...), the hand-over of a
// second start's arguments and address activations of the "moraven" scheme.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "core/result.hpp"

namespace moraven::platform::shell {

struct ShellHooks {
  // The setup hook: run once in the first start before the first command is served.
  std::function<Status(app::Application&, const std::vector<std::string>& arguments,
                       const std::filesystem::path& working_folder)>
      setup;
  // The files named in a launch's arguments, each granted to the page.
  std::function<std::vector<std::string>(app::Application&, std::span<const std::string> arguments,
                                         const std::filesystem::path& working_folder)>
      collect_incoming;
  // Run once when the window loop has ended normally.
  std::function<void(app::Application&)> on_exit;
};

// Runs the window loop; answers the exit code (0 at a normal end, 101 after
// a fatal start-up error). A second start hands its arguments and working
// folder to the running program and ends with 0.
int run_window(app::Application& app, int argc, char** argv, ShellHooks hooks);

// The addresses of the "moraven" scheme among the arguments.
std::vector<std::string> deep_links_in(std::span<const std::string> arguments);

}  // namespace moraven::platform::shell
