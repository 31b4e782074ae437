#pragma once
// The diagnostics part of the program's start: the log, crash tracking and
// the fatal-error hook, registered as the `Diagnostics` and `Crashes` states.

#include "app/app_folders.hpp"
#include "app/application.hpp"
#include "core/result.hpp"

namespace moraven::diagnostics {

// Fails (and the start-up stops) only when the diagnostics folder cannot be made.
[[nodiscard]] Status start_diagnostics(app::Application& application, const app::AppFolders& folders);

// The normal end of a run (the window loop's end, or moraven-invoke's):
// removes the open session marker so that the next start reports nothing.
void finish_session(app::Application& application);

}  // namespace moraven::diagnostics
