/*
 * Exposes the diagnostics log and the crash tracking as named commands of the application. Each
 * handler fetches the shared state and any argument it needs, then passes them to the matching
 * function of this module and wraps the result as a reply.
 */
#include "app/command_registry.hpp"
#include "diagnostics/crash.hpp"
#include "diagnostics/log.hpp"

namespace moraven::diagnostics {

void register_commands(app::CommandRegistry& registry) {
  registry.sync("record_diagnostic_event", [](app::Call& call) -> app::Reply {
    // TRY leaves the handler with the error when the argument is missing or malformed, so nothing
    // is recorded for bad input.
    auto input = TRY(call.arg<DiagnosticEventInput>("input"));
    auto diagnostics = TRY(call.state<Diagnostics>("diagnostics"));
    return app::Reply::from(append_diagnostic_event(*diagnostics, input));
  });
  registry.sync("diagnostic_events", [](app::Call& call) -> app::Reply {
    auto diagnostics = TRY(call.state<Diagnostics>("diagnostics"));
    return app::Reply::from(list_notable_diagnostics(*diagnostics));
  });
  registry.sync("report_app_view", [](app::Call& call) -> app::Reply {
    auto crashes = TRY(call.state<Crashes>("crashes"));
    auto view = TRY(call.arg<std::string>("view"));
    report_app_view(*crashes, view);
    return app::Reply::null();
  });
  registry.sync("report_app_session", [](app::Call& call) -> app::Reply {
    auto crashes = TRY(call.state<Crashes>("crashes"));
    auto change = TRY(call.arg<SessionChange>("change"));
    report_app_session(*crashes, change);
    return app::Reply::null();
  });
  registry.sync("take_crash_notice", [](app::Call& call) -> app::Reply {
    auto crashes = TRY(call.state<Crashes>("crashes"));
    // Reading the notice also clears it, so a second call answers null.
    return app::Reply::value(take_crash_notice(*crashes));
  });
}

}  // namespace moraven::diagnostics
