// moraven-devhost: a developer tool, not part of the program. Serves the
// embedded interface and the real backend on 127.0.0.1 with a random port
// and a random token, so that a browser can drive the real interface.
//
//   moraven-devhost [--port N] [--dialog-folder DIR] [FILE...]
//
// With --dialog-folder the page's file dialogs answer inside DIR: a save
// goes to DIR under the suggested name, an open picks the file saved last.
//
// Prints the address to open ("http://127.0.0.1:PORT/?token=TOKEN") as the
// first line on standard output and serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devhost/server.hpp"
#include "diagnostics/startup.hpp"
#include "startup/setup.hpp"

int main(int argc, char** argv) {
  using namespace moraven;
  // Every thread inherits the blocked signals; the main thread waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  devhost::DevHostOptions options;
  startup::LaunchData launch = startup::capture_launch(argc, argv);
  for (std::size_t i = 1; i < launch.arguments.size(); ++i) {
    if (launch.arguments[i] == "--port" && i + 1 < launch.arguments.size()) {
      options.port = static_cast<std::uint16_t>(std::strtoul(launch.arguments[i + 1].c_str(), nullptr, 10));
      ++i;
    } else if (launch.arguments[i] == "--dialog-folder" && i + 1 < launch.arguments.size()) {
      options.dialog_folder = launch.arguments[i + 1];
      ++i;
    }
  }

  auto application = startup::build_application();
  if (auto set_up = startup::setup_application(*application, launch); !set_up) {
    std::fprintf(stderr, "moraven-devhost: start-up failed: %s\n", set_up.error().c_str());
    return startup::fatal_exit_code;
  }
  auto host = devhost::DevHost::start(*application, options);
  if (!host) {
    std::fprintf(stderr, "moraven-devhost: %s\n", host.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*host)->start_address().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  (*host)->stop();
  application->shutdown();
  diagnostics::finish_session(*application);
  return 0;
}
