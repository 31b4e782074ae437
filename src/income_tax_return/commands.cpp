// The income-tax commands: the view of a year, its preview for unsaved
// inputs, saving the inputs and proposing them from the year before, the
// pre-filled documents and the partner's right to them, the check and send
// of the declaration, and the partner hand-over file. Each runs on the
// blocking pool.

#include "app/command_registry.hpp"
#include "income_tax_return/documents.hpp"
#include "income_tax_return/partner_file.hpp"
#include "income_tax_return/transfer.hpp"
#include "income_tax_return/view.hpp"
#include "storage/storage.hpp"

namespace moraven::income_tax_return {

namespace {

// TRY leaves at the first argument or state that cannot be had, so a call without a usable year is
// answered before the storage is fetched. The other handlers keep the same order: arguments,
// storage, task.
app::Reply income_tax_return_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(income_tax_return_task(*storage, year));
}

// The inputs are a plain type here, not an optional, so a call without them fails instead of
// previewing nothing.
app::Reply income_tax_preview_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto inputs = TRY(call.arg<records::IncomeTaxInputs>("inputs"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(income_tax_preview_task(*storage, year, inputs));
}

// The optional keeps "no inputs" apart from inputs that are merely blank. The handler passes it on
// unjudged, so what an absent value means for the year is settled in save_income_tax_inputs_task.
app::Reply save_income_tax_inputs_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto inputs = TRY(call.arg<std::optional<records::IncomeTaxInputs>>("inputs"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(save_income_tax_inputs_task(*storage, year, inputs));
}

// The year is handed over as received; no year is subtracted here.
app::Reply income_tax_previous_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(income_tax_previous_task(*storage, year));
}

// person is a required text that goes on unchecked, while the pin and the id number may be absent.
// The argument names follow the caller's spelling, "idNumber" for id_number, and have to stay in
// step with it.
app::Reply fetch_tax_documents_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto person = TRY(call.arg<std::string>("person"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  const auto id_number = TRY(call.arg<std::optional<std::string>>("idNumber"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(fetch_tax_documents(*storage, year, person, pin, id_number));
}

// The partner's inputs may come with the call or be absent; both cases reach
// request_partner_documents as they are, so no fallback is chosen here.
app::Reply request_partner_documents_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  const auto partner = TRY(call.arg<std::optional<records::PersonInputs>>("partner"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(request_partner_documents(*storage, year, pin, partner));
}

// The code is required, the pin and the partner's id are not. A call without the code ends before
// the storage is fetched.
app::Reply unlock_partner_documents_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto code = TRY(call.arg<std::string>("code"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  const auto partner_id = TRY(call.arg<std::optional<std::string>>("partnerId"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(unlock_partner_documents(*storage, year, code, pin, partner_id));
}

// As in the save command, absent inputs are passed on as such and not replaced by a default value.
app::Reply apply_tax_documents_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto inputs = TRY(call.arg<std::optional<records::IncomeTaxInputs>>("inputs"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(apply_tax_documents(*storage, year, inputs));
}

// Takes no pin, in contrast to the send command below.
app::Reply elster_check_income_tax_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(check_income_tax(*storage, year));
}

// An absent pin is no error at this point; send_income_tax receives the empty optional and has to
// deal with it.
app::Reply elster_send_income_tax_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(send_income_tax(*storage, year, pin));
}

// Needs just the year; the path and the code are arguments of the opening side below.
app::Reply partner_handover_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(partner_handover(*storage, year));
}

// The one handler that also passes the application itself, call.app(), to its task. Path and code
// are both required.
app::Reply open_partner_handover_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto path = TRY(call.arg<std::string>("path"));
  const auto code = TRY(call.arg<std::string>("code"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(open_partner_handover(call.app(), *storage, year, path, code));
}

}  // namespace

// The handlers sit in the unnamed namespace, so this table is their way out to callers. The
// strings are the names the commands are called by: a function can be renamed freely, while a
// changed string breaks whoever uses the old one.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("income_tax_return", income_tax_return_command);
  registry.blocking("income_tax_preview", income_tax_preview_command);
  registry.blocking("save_income_tax_inputs", save_income_tax_inputs_command);
  registry.blocking("income_tax_previous", income_tax_previous_command);
  registry.blocking("fetch_tax_documents", fetch_tax_documents_command);
  registry.blocking("request_partner_documents", request_partner_documents_command);
  registry.blocking("unlock_partner_documents", unlock_partner_documents_command);
  registry.blocking("apply_tax_documents", apply_tax_documents_command);
  registry.blocking("elster_check_income_tax", elster_check_income_tax_command);
  registry.blocking("elster_send_income_tax", elster_send_income_tax_command);
  registry.blocking("partner_handover", partner_handover_command);
  registry.blocking("open_partner_handover", open_partner_handover_command);
}

}  // namespace moraven::income_tax_return
