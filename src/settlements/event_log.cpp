/*
 * Writes and reads the payment event log. A change is wrapped into an event with a new id, this
 * device's id and the current time, measured against the sync limit, validated and handed to the
 * outbox store; a newly inserted row then triggers the installed follow-up step. Reading the whole
 * log is lenient: unreadable rows are set aside and at most their receipt id is kept. Reading by
 * receipt or by event id is strict and fails on a row that does not parse.
 */
#include "settlements/event_log.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "core/installed.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "outbox/events.hpp"
#include "records/json.hpp"
#include "settlements/validation.hpp"

namespace moraven::settlements {

namespace {

constexpr std::size_t kMaxParents = 1000;

// Both the size check and the store build their event here, so what is measured is what gets
// stored.
outbox::Event outbox_event(const records::PaymentEvent& event) {
  return outbox::Event{outbox::EventKind::payment, event.eventId, records::to_value(event)};
}

// Unlike read_payment_log, one unreadable row fails the whole read.
Result<std::vector<records::PaymentEvent>> read_events(database::Statement& statement) {
  std::vector<records::PaymentEvent> events;
  while (TRY(statement.step())) events.push_back(TRY(parse_payment_event(TRY(statement.text(0)))));
  return events;
}

// Exactly 1000 parents still pass. An event that names itself or repeats a parent is refused,
// since neither can be a sound link to an earlier event.
bool parents_sound(const records::PaymentEvent& event) {
  const auto& parents = settlement_change(event).parents;
  if (parents.size() > kMaxParents) return false;
  std::set<std::string_view> seen;
  for (const std::string& parent : parents)
    if (parent == event.eventId || !seen.insert(parent).second) return false;
  return true;
}

}  // namespace

// Searches the text instead of parsing it, so it also works on a payload that is cut off or no
// longer valid JSON. The first match counts, and the member must be written without spaces around
// the colon.
std::optional<std::string> named_receipt(std::string_view payload) {
  constexpr std::string_view kMember = R"("receiptId":")";
  const std::size_t at = payload.find(kMember);
  // The member text has 13 characters and a UUID 36, so at least 49 must remain from the match on.
  // Without this check substr would silently return a shorter piece.
  if (at == std::string_view::npos || payload.size() < at + kMember.size() + 36) return std::nullopt;
  const std::string_view id = payload.substr(at + kMember.size(), 36);
  if (!database::parses_as_uuid(id)) return std::nullopt;
  return std::string(id);
}

// std::get throws if the change holds another alternative, so callers rely on it being a
// SettlementSet.
const records::SettlementSet& settlement_change(const records::PaymentEvent& event) {
  return std::get<records::SettlementSet>(event.change);
}

Status append_payment_event(database::Connection& connection, records::PaymentChange change) {
  TRY(record_payment_event(connection, std::move(change)));
  return {};
}

Result<records::PaymentEvent> record_payment_event(database::Connection& connection, records::PaymentChange change) {
  records::PaymentEvent event{.formatVersion = kPaymentEventFormat,
                              .eventId = database::new_uuid_v4(),
                              .deviceId = TRY(database::local_device_id(connection)),
                              .occurredAt = outbox::utc_now_text(),
                              .change = std::move(change)};
  // Runs before validation, so an oversized change is reported as too large even when its
  // settlement is also invalid.
  TRY(outbox::ensure_change_fits_sync(outbox_event(event)));
  TRY(store_payment_event(connection, event, std::nullopt));
  return event;
}

// The function-local static is created on first use, so installing a step does not depend on the
// initialisation order of other source files.
core::Installed<PaymentStoredStep>& payment_stored_step() {
  static core::Installed<PaymentStoredStep> step;
  return step;
}

void install_payment_stored_step(PaymentStoredStep step) { payment_stored_step().set(std::move(step)); }

Result<bool> store_payment_event(database::Connection& connection, const records::PaymentEvent& event,
                                 const std::optional<std::string>& exported_at) {
  // The event's own id serves as the expected one, so the identity check here comes down to
  // whether the ids, the person and the time are well formed.
  TRY(validate_payment_event(event, event.eventId));
  const bool stored = TRY(outbox::store_event(connection, outbox_event(event), exported_at));
  // An event that was stored already does not run the step again. A failing step is returned after
  // the insert, so undoing the row is left to the surrounding transaction.
  if (stored)
    if (const auto step = payment_stored_step().get()) TRY(step(connection, settlement_change(event).receiptId));
  return stored;
}

Status validate_payment_event(const records::PaymentEvent& event, std::string_view expected_id) {
  // Checked first so that an event of a newer format gets the message about its version instead of
  // being called invalid by the rules below.
  TRY(formats::check_format_version(formats::FormatComponent::paymentEvents, event.formatVersion));
  const bool identity_sound =
      event.eventId == expected_id && database::parses_as_uuid(expected_id) &&
      database::parses_as_uuid(event.deviceId) && (!event.person || outbox::is_canonical_uuid(*event.person)) &&
      outbox::parse_rfc3339_millis(event.occurredAt).has_value();
  if (!identity_sound) return fail(i18n::translate("core-storage.vaultPaymentEventInvalid"));
  if (!database::parses_as_uuid(settlement_change(event).receiptId) || !parents_sound(event))
    return fail(i18n::translate("core-receipts.vaultPaymentHistoryInvalid"));
  return validate_settlement(settlement_change(event).settlement);
}

Result<records::PaymentEvent> parse_payment_event(std::string_view text) {
  auto event = records::read_json<records::PaymentEvent>(text);
  if (!event) return fail(i18n::translate("core-receipts.paymentEventInvalid"));
  return std::move(*event);
}

Result<PaymentLog> load_payment_log(database::Connection& connection) {
  // Read in the table's own order and sorted here: walking the id index
  // would look up every row in the table apart.
  auto statement = TRY(connection.prepare("SELECT payload_json FROM payment_events"));
  return read_payment_log(statement);
}

// The rows may come in any order, because finish_payment_log sorts them at the end.
Result<PaymentLog> read_payment_log(database::Statement& statement) {
  PaymentLog log;
  while (TRY(statement.step())) add_payment_row(log, TRY(statement.text(0)));
  finish_payment_log(log);
  return log;
}

// A payload that neither reads back nor names a receipt leaves no trace in the log.
void add_payment_row(PaymentLog& log, std::string_view payload) {
  if (auto event = records::read_json<records::PaymentEvent>(payload)) {
    log.events.push_back(std::move(*event));
    return;
  }
  if (auto receipt_id = named_receipt(payload)) log.damagedReceipts.push_back(std::move(*receipt_id));
}

void finish_payment_log(PaymentLog& log) {
  std::ranges::sort(log.events, std::less<>(), &records::PaymentEvent::eventId);
  std::ranges::sort(log.damagedReceipts);
  // unique removes neighbouring repeats only, so the list has to be sorted first.
  log.damagedReceipts.erase(std::ranges::unique(log.damagedReceipts).begin(), log.damagedReceipts.end());
}

// Needs a log that is already in order, and keeps it so without sorting again. It does not look
// for an event with the same id, so it is meant for one that was newly stored.
void add_stored_event(PaymentLog& log, records::PaymentEvent event) {
  auto at =
      std::ranges::upper_bound(log.events, event.eventId, std::less<>(), &records::PaymentEvent::eventId);
  log.events.insert(at, std::move(event));
}

// Drops the list of damaged receipts; a caller that must know about them uses load_payment_log.
Result<std::vector<records::PaymentEvent>> load_payment_events(database::Connection& connection) {
  PaymentLog log = TRY(load_payment_log(connection));
  return std::move(log.events);
}

Result<std::vector<records::PaymentEvent>> load_payment_events_of_receipts(database::Connection& connection,
                                                                         std::span<const std::string> receipt_ids) {
  auto statement = TRY(connection.prepare(
      "SELECT payload_json FROM payment_events WHERE json_extract(payload_json, '$.change.receiptId') "
      "IN (SELECT value FROM json_each(?1)) ORDER BY event_id"));
  std::vector<std::string> ids(receipt_ids.begin(), receipt_ids.end());
  // The ids travel as one JSON array in a single parameter, which json_each unpacks, so the
  // statement text is the same for any number of ids. An empty list becomes [] and selects
  // nothing.
  TRY(statement.bind_all({records::write_json(ids)}));
  return read_events(statement);
}

Result<std::optional<records::PaymentEvent>> load_payment_event(database::Connection& connection,
                                                               std::string_view event_id) {
  auto statement = TRY(connection.prepare("SELECT payload_json FROM payment_events WHERE event_id = ?1"));
  TRY(statement.bind_all({std::string(event_id)}));
  // An id that is not stored is a successful empty answer, while a stored row that does not parse
  // is an error.
  if (!TRY(statement.step())) return std::optional<records::PaymentEvent>();
  return std::optional<records::PaymentEvent>(TRY(parse_payment_event(TRY(statement.text(0)))));
}

}  // namespace moraven::settlements
