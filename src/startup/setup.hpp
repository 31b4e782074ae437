#pragma once
// Start-up shared by the programs: `moraven` (with its window),
// `moraven-invoke` (the same set-up without a window, calling one command)
// and `moraven-devhost` (the same set-up behind a local web server).
//
//   auto app = build_application();           // states of the builder phase, every command
//   TRY(setup_application(*app, launch));      // the setup hook: folders, language, ...
//   ... serve commands through app::dispatch_command ...

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_folders.hpp"
#include "app/application.hpp"
#include "core/result.hpp"

namespace moraven::storage {
class Storage;
}

namespace moraven::startup {

// What the process was started with, captured once.
struct LaunchData {
  std::vector<std::string> arguments;    // the program's own path first
  std::filesystem::path working_folder;  // empty when it cannot be determined
};

LaunchData capture_launch(int argc, char** argv);

// The folders of the program, from $HOME and the XDG variables.
Result<app::AppFolders> find_app_folders();

// The builder phase: the application with its runtime, the states every
// start registers before the setup hook (the incoming-files queue, the
// page's file access) and the commands of every module.
std::unique_ptr<app::Application> build_application(app::RuntimeOptions options = {});

// The rules other modules install into the vault and the workspace (how a
// receipt row is written, validated and refiled, the trash, master data, the
// accounting profile's checks, the snapshot); the setup hook runs it, and so
// do tests that open workspaces of their own.
void install_module_steps();

// The setup hook, run once before the first command is served: queues the
// files named on the command line, works out the folders, loads the
// interface language. A failure ends the start-up with its text.
Status setup_application(app::Application& app, const LaunchData& launch);

// Sends "journal-changed" to the page after every change signal of the
// workspace (events from the vault or from mail import were applied);
// changes close together may give one event. Ends with the program.
void start_journal_watcher(app::Application& app, std::shared_ptr<storage::Storage> workspace);

// Without a window, events and the messages of progress channels go to
// standard error, one line each ("event NAME PAYLOAD", "progress onProgress
// MESSAGE"); a channel argument given as null gets such a channel.
void attach_standard_error_io(app::Application& app);

// The program's entry: builds the application and runs the window loop,
// whose first start runs the setup hook, until the program ends; answers the
// exit code (0 at a normal end, 101 after a fatal start-up error).
int run(int argc, char** argv);

// Exit code after a fatal error at start-up.
inline constexpr int fatal_exit_code = 101;

}  // namespace moraven::startup
