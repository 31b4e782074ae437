// The ELSTER commands: set-up, the certificate, the tax offices, checking
// and sending the VAT advance-return periods, the annual VAT return, the
// EÜR, the trade-tax return, the registration questionnaire and the
// permanent extension, the annual VAT summary, and the notices of the
// ELSTER mailbox.
// Each runs on the blocking pool.

#include "app/command_registry.hpp"
#include "elster_filing/annual_filing.hpp"
#include "elster_filing/annual_summary.hpp"
#include "elster_filing/euer_filing.hpp"
#include "elster_filing/mailbox.hpp"
#include "elster_filing/period_filing.hpp"
#include "elster_filing/registration_filing.hpp"
#include "elster_filing/special_prepayment.hpp"
#include "elster_filing/trade_tax_filing.hpp"
#include "elster_filing/readiness.hpp"
#include "eric/tax_offices.hpp"
#include "storage/storage.hpp"
#include "tax_events/pending_notices.hpp"

namespace moraven::elster_filing {

namespace {

app::Reply elster_setup_command(app::Call&) { return app::Reply::from(elster_setup_task()); }

app::Reply elster_accept_notice_command(app::Call&) { return app::Reply::from(accept_notice_task()); }

// Storing takes two steps: the first task turns the path into the certificate's bytes, the second
// stores them with the PIN. A failed read ends the command before anything is handed to the
// storing step.
app::Reply elster_store_certificate_command(app::Call& call) {
  const auto path = TRY(call.arg<std::string>("path"));
  // The PIN is required here, unlike in the send commands, where it is read as an optional.
  const auto pin = TRY(call.arg<std::string>("pin"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  const std::string bytes = TRY(store_certificate_read_task(call.app(), *storage, path));
  return app::Reply::from(store_certificate_task(bytes, pin));
}

app::Reply elster_remove_certificate_command(app::Call&) { return app::Reply::from(remove_certificate_task()); }

app::Reply elster_tax_offices_command(app::Call&) { return app::Reply::from(eric::tax_offices_task()); }

// Both parts of the period arrive as text, for example year "2026" with period "2026-03", and go
// on unparsed to check_period.
app::Reply elster_check_period_command(app::Call& call) {
  const auto year = TRY(call.arg<std::string>("year"));
  const auto period = TRY(call.arg<std::string>("period"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(check_period(*storage, year, period));
}

// Collects the arguments in a PeriodSendRequest, so that send_period receives them as one value. A
// failing TRY returns before anything is sent.
app::Reply elster_send_period_command(app::Call& call) {
  PeriodSendRequest request;
  request.year = TRY(call.arg<std::string>("year"));
  request.period = TRY(call.arg<std::string>("period"));
  // A call without a PIN is valid. The empty optional is passed on, and send_period decides what
  // follows from it.
  request.pin = TRY(call.arg<std::optional<std::string>>("pin"));
  // announce and revoke may be left out of the call and then count as false, so an ordinary send
  // needs just year and period.
  request.announce = TRY(call.arg<std::optional<bool>>("announce")).value_or(false);
  request.revoke = TRY(call.arg<std::optional<bool>>("revoke")).value_or(false);
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(send_period(*storage, request));
}

// The year is a JSON number here, as in {"year":2026}, while the period and EÜR commands read it
// as text. Changing the type breaks the callers that pass a number.
app::Reply elster_check_annual_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(check_annual(*storage, year));
}

// Takes the same numeric year as the check plus an optional PIN. The reply is the filing record
// that send_annual returns, including the event it corrects when the year was sent before.
app::Reply elster_send_annual_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(send_annual(*storage, year, pin));
}

// The year stays text because it is a fiscal year key: "2026-R" could not be read as a number.
app::Reply elster_check_euer_command(app::Call& call) {
  const auto year = TRY(call.arg<std::string>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(check_euer(*storage, year));
}

// The whole key goes to send_euer, which uses it for the figures and as the period of the filing,
// so it must not be shortened to the year here.
app::Reply elster_send_euer_command(app::Call& call) {
  const auto year = TRY(call.arg<std::string>("year"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(send_euer(*storage, year, pin));
}

// Reads the year as a number, like the annual VAT commands and unlike the EÜR commands.
app::Reply elster_check_trade_tax_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(check_trade_tax(*storage, year));
}

// The PIN is optional, and its absence reaches send_trade_tax as an empty optional and not as an
// empty text.
app::Reply elster_send_trade_tax_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(send_trade_tax(*storage, year, pin));
}

// The questionnaire comes complete in the argument, so the check works without the storage. An
// argument that cannot be read as a Registration ends the command before the task starts.
app::Reply elster_check_registration_command(app::Call& call) {
  const auto registration = TRY(call.arg<Registration>("registration"));
  return app::Reply::from(check_registration_task(registration));
}

// Sending takes the same questionnaire as the check but also needs the storage, which is handed to
// send_registration.
app::Reply elster_send_registration_command(app::Call& call) {
  const auto registration = TRY(call.arg<Registration>("registration"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(send_registration(*storage, registration, pin));
}

// Takes no PIN, since the summary is computed from stored figures and sends nothing.
app::Reply vat_annual_summary_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(vat_annual_summary(*storage, year));
}

// Answers with a proposal for the year. The amount to send is a separate argument of
// elster_send_extension, so the caller can pass on the proposal or another figure.
app::Reply elster_special_prepayment_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(special_prepayment_proposal(*storage, year));
}

app::Reply elster_send_extension_command(app::Call& call) {
  const auto year = TRY(call.arg<std::int32_t>("year"));
  // The amount is in whole cents, so 150000 means 1500,00. Leaving it out differs from passing 0:
  // send_extension gets an empty optional in the first case and a zero in the second.
  const auto cents = TRY(call.arg<std::optional<std::int64_t>>("cents"));
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(send_extension(*storage, year, cents, pin));
}

// Needs no argument but the optional PIN, since the notices are not chosen by year or period.
app::Reply elster_fetch_notices_command(app::Call& call) {
  const auto pin = TRY(call.arg<std::optional<std::string>>("pin"));
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(fetch_notices(*storage, pin));
}

// Reads the pending notices through the storage and takes no PIN, in contrast to the fetch command
// above.
app::Reply pending_notices_command(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("app"));
  return app::Reply::from(tax_events::load_pending_notices(*storage));
}

}  // namespace

// The texts are the names under which callers reach the handlers, as in
// call("elster_check_annual", ...), so renaming one breaks its callers without a compile error. A
// new handler has to be added here as well, or it cannot be called by name.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("elster_setup", elster_setup_command);
  registry.blocking("elster_accept_notice", elster_accept_notice_command);
  registry.blocking("elster_store_certificate", elster_store_certificate_command);
  registry.blocking("elster_remove_certificate", elster_remove_certificate_command);
  registry.blocking("elster_tax_offices", elster_tax_offices_command);
  registry.blocking("elster_check_period", elster_check_period_command);
  registry.blocking("elster_send_period", elster_send_period_command);
  registry.blocking("elster_check_annual", elster_check_annual_command);
  registry.blocking("elster_send_annual", elster_send_annual_command);
  registry.blocking("elster_check_euer", elster_check_euer_command);
  registry.blocking("elster_send_euer", elster_send_euer_command);
  registry.blocking("elster_check_trade_tax", elster_check_trade_tax_command);
  registry.blocking("elster_send_trade_tax", elster_send_trade_tax_command);
  registry.blocking("elster_check_registration", elster_check_registration_command);
  registry.blocking("elster_send_registration", elster_send_registration_command);
  registry.blocking("vat_annual_summary", vat_annual_summary_command);
  registry.blocking("elster_special_prepayment", elster_special_prepayment_command);
  registry.blocking("elster_send_extension", elster_send_extension_command);
  registry.blocking("elster_fetch_notices", elster_fetch_notices_command);
  registry.blocking("pending_notices", pending_notices_command);
}

}  // namespace moraven::elster_filing
