// The commands of the tax notices: recording an assessment, listing those in
// force and showing a notice's PDF. Each runs on the blocking pool.

#include "app/app_folders.hpp"
#include "app/command_registry.hpp"
#include "receipts/opening.hpp"
#include "records/json.hpp"
#include "storage/storage.hpp"
#include "tax_calendar/assessments.hpp"
#include "tax_calendar/calendar_commands.hpp"
#include "tax_calendar/income_tax_handover.hpp"
#include "tax_calendar/tax_reserve.hpp"
#include "tax_calendar/trade_tax_return.hpp"
#include "tax_calendar/year_closing.hpp"
#include "tax_events/current_assessments.hpp"

namespace moraven::tax_calendar {

namespace {

// Both arguments are read as optionals and passed on as they are, so whether an assessment must be
// present is decided in record_assessment_locked. As in the other handlers, the first TRY that
// fails ends the command with its error, before any work on the storage.
app::Reply record_assessment_command(app::Call& call) {
  const auto assessment = TRY(call.arg<std::optional<tax_events::Assessment>>("assessment"));
  const auto replaces = TRY(call.arg<std::optional<std::string>>("replaces"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(record_assessment_locked(*storage, assessment, replaces));
}

app::Reply tax_assessments_command(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(tax_events::read_tax_assessments(*storage));
}

// Hands over the folder of the originals and the function that opens a file, so open_tax_document
// does not depend on the application's state.
app::Reply open_tax_document_command(app::Call& call) {
  const auto name = TRY(call.arg<std::string>("name"));
  auto folders = TRY(call.state<app::AppFolders>("app"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(
      open_tax_document(*storage, name, folders->originals, receipts::open_original_externally));
}

// Passes no clock, so the system time applies. The year is not checked here; tax_calendar_of_year
// refuses one outside 2000 to 2100.
app::Reply tax_calendar_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(tax_calendar_of_year(*storage, year));
}

// Takes no argument: today comes from the system clock, so the same call can answer differently on
// the next day.
app::Reply tax_deadlines_command(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(tax_deadlines_now(*storage));
}

app::Reply trade_tax_return_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(trade_tax_return_of_year(*storage, year));
}

app::Reply income_tax_handover_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(income_tax_handover(*storage, year));
}

// The whole request arrives as one object under "request", not as separate arguments.
app::Reply tax_reserve_command(app::Call& call) {
  const auto request = TRY(call.arg<ReserveRequest>("request"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(build_tax_reserve(*storage, request));
}

// The year is optional text here, while the other commands take a required number; callers cannot
// use the two forms interchangeably.
app::Reply year_closing_command(app::Call& call) {
  const auto year = TRY(call.arg<std::optional<std::string>>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(build_year_closing(*storage, year));
}

}  // namespace

// The strings are the names callers use, so changing one breaks them even though everything still
// compiles. The handlers are local to this file and can be reached only through these entries.
// They are registered as blocking because they work on the storage and wait for its locks.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("record_assessment", record_assessment_command);
  registry.blocking("tax_assessments", tax_assessments_command);
  registry.blocking("open_tax_document", open_tax_document_command);
  registry.blocking("income_tax_handover", income_tax_handover_command);
  registry.blocking("tax_calendar", tax_calendar_command);
  registry.blocking("tax_deadlines", tax_deadlines_command);
  registry.blocking("tax_reserve", tax_reserve_command);
  registry.blocking("trade_tax_return", trade_tax_return_command);
  registry.blocking("year_closing", year_closing_command);
}

}  // namespace moraven::tax_calendar
