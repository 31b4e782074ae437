#include "diagnostics/startup.hpp"

#include "diagnostics/crash.hpp"
#include "diagnostics/log.hpp"

namespace moraven::diagnostics {

Status start_diagnostics(app::Application& application, const app::AppFolders& folders) {
  auto diagnostics = std::make_shared<Diagnostics>(TRY(open_diagnostics(folders.config)));
  auto crashes = std::make_shared<Crashes>(init_crash_tracking(folders.diagnostics, *diagnostics));
  install_fatal_error_hook(*diagnostics, crash_marker_handle(*crashes));
  application.states().put(crashes);
  application.states().put(diagnostics);
  return {};
}

void finish_session(app::Application& application) {
  if (auto crashes = application.states().get<Crashes>()) clear_session_marker(*crashes);
}

}  // namespace moraven::diagnostics
