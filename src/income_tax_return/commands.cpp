// The income-tax commands: the view of a year, its preview for unsaved
// inputs, saving the inputs and proposing them from the year before. Each
// runs on the blocking pool.

#include "app/command_registry.hpp"
#include "income_tax_return/view.hpp"
#include "storage/storage.hpp"

namespace moraven::income_tax_return {

namespace {

app::Reply income_tax_return_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(income_tax_return_task(*storage, year));
}

app::Reply income_tax_preview_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto inputs = TRY(call.arg<records::IncomeTaxInputs>("inputs"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(income_tax_preview_task(*storage, year, inputs));
}

app::Reply save_income_tax_inputs_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto inputs = TRY(call.arg<std::optional<records::IncomeTaxInputs>>("inputs"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(save_income_tax_inputs_task(*storage, year, inputs));
}

app::Reply income_tax_previous_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(income_tax_previous_task(*storage, year));
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.blocking("income_tax_return", income_tax_return_command);
  registry.blocking("income_tax_preview", income_tax_preview_command);
  registry.blocking("save_income_tax_inputs", save_income_tax_inputs_command);
  registry.blocking("income_tax_previous", income_tax_previous_command);
}

}  // namespace moraven::income_tax_return
