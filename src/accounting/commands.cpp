// The commands of the accounting core.

#include <string>

#include "accounting/accounting_exports_due.hpp"
#include "accounting/chart_defaults.hpp"
#include "accounting/euer_preview.hpp"
#include "accounting/fiscal_year_preview.hpp"
#include "accounting/margin_records.hpp"
#include "accounting/period_review.hpp"
#include "app/command_registry.hpp"
#include "core/clock.hpp"
#include "records/accounting_profile.hpp"

namespace moraven::accounting {

namespace {

// The profile is not const so that it can be moved into datev_standard, which works on its own
// copy and hands back the completed one. A refused chart or account length travels through
// Reply::from as the translated message.
app::Reply datev_standard_command(app::Call& call) {
  auto profile = TRY(call.arg<records::AccountingProfile>("profile"));
  const auto chart = TRY(call.arg<std::string>("chart"));
  return app::Reply::from(datev_standard(std::move(profile), chart));
}

// Both profiles come from the call itself and no storage is read.
app::Reply fiscal_year_preview_command(app::Call& call) {
  const auto base = TRY(call.arg<records::AccountingProfile>("base"));
  const auto profile = TRY(call.arg<records::AccountingProfile>("profile"));
  return app::Reply::value(fiscal_year_preview(base, profile));
}

app::Reply margin_purchases_command(app::Call& call) {
  // The argument is optional, and the value is passed on as it arrived, set or not.
  const auto excluding = TRY(call.arg<std::optional<std::string>>("excluding"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(margin_purchases(*storage, excluding));
}

app::Reply accounting_package_due_command(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  // The current day is read here and handed over as an argument, so the function called receives
  // its date from outside.
  return app::Reply::from(accounting_package_due(*storage, Clock::system().today()));
}

app::Reply euer_preview_command(app::Call& call) {
  const auto year = TRY(call.arg<std::string>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(euer_preview(*storage, year));
}

app::Reply accounting_export_review_command(app::Call& call) {
  // The period is forwarded as text without being checked here.
  const auto period = TRY(call.arg<std::string>("period"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(accounting_export_review(*storage, period));
}

}  // namespace

// The names are what callers use to reach a command, so renaming one breaks its callers. The two
// commands that work only on their arguments are registered as sync, and the four that fetch the
// storage as blocking; a new command should follow the same split.
void register_commands(app::CommandRegistry& registry) {
  registry.sync("datev_standard", datev_standard_command);
  registry.sync("fiscal_year_preview", fiscal_year_preview_command);
  registry.blocking("margin_purchases", margin_purchases_command);
  registry.blocking("accounting_package_due", accounting_package_due_command);
  registry.blocking("euer_preview", euer_preview_command);
  registry.blocking("accounting_export_review", accounting_export_review_command);
}

}  // namespace moraven::accounting
