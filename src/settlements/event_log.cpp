#include "settlements/event_log.hpp"

#include <set>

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

outbox::Event outbox_event(const records::PaymentEvent& event) {
  return outbox::Event{outbox::EventKind::payment, event.eventId, records::to_value(event)};
}

Result<std::vector<records::PaymentEvent>> read_events(database::Statement& statement) {
  std::vector<records::PaymentEvent> events;
  while (TRY(statement.step())) events.push_back(TRY(parse_payment_event(TRY(statement.text(0)))));
  return events;
}

bool parents_sound(const records::PaymentEvent& event) {
  const auto& parents = settlement_change(event).parents;
  if (parents.size() > kMaxParents) return false;
  std::set<std::string_view> seen;
  for (const std::string& parent : parents)
    if (parent == event.eventId || !seen.insert(parent).second) return false;
  return true;
}

}  // namespace

const records::SettlementSet& settlement_change(const records::PaymentEvent& event) {
  return std::get<records::SettlementSet>(event.change);
}

Status append_payment_event(database::Connection& connection, records::PaymentChange change) {
  records::PaymentEvent event{.formatVersion = kPaymentEventFormat,
                              .eventId = database::new_uuid_v4(),
                              .deviceId = TRY(database::local_device_id(connection)),
                              .occurredAt = outbox::utc_now_text(),
                              .change = std::move(change)};
  TRY(outbox::ensure_change_fits_sync(outbox_event(event)));
  TRY(store_payment_event(connection, event, std::nullopt));
  return {};
}

Result<bool> store_payment_event(database::Connection& connection, const records::PaymentEvent& event,
                                 const std::optional<std::string>& exported_at) {
  TRY(validate_payment_event(event, event.eventId));
  return outbox::store_event(connection, outbox_event(event), exported_at);
}

Status validate_payment_event(const records::PaymentEvent& event, std::string_view expected_id) {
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

Result<std::vector<records::PaymentEvent>> load_payment_events(database::Connection& connection) {
  auto statement = TRY(connection.prepare("SELECT payload_json FROM payment_events ORDER BY event_id"));
  return read_events(statement);
}

Result<std::vector<records::PaymentEvent>> load_payment_events_of_receipts(database::Connection& connection,
                                                                         std::span<const std::string> receipt_ids) {
  auto statement = TRY(connection.prepare(
      "SELECT payload_json FROM payment_events WHERE json_extract(payload_json, '$.change.receiptId') "
      "IN (SELECT value FROM json_each(?1)) ORDER BY event_id"));
  std::vector<std::string> ids(receipt_ids.begin(), receipt_ids.end());
  TRY(statement.bind_all({records::write_json(ids)}));
  return read_events(statement);
}

}  // namespace moraven::settlements
