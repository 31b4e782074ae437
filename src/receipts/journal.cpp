/*
 * Turns each change of a receipt into a journal event that names the events it follows, hands it
 * to the vault and makes it the row's current event. Upserts and deletions share one builder, so
 * revision, parents and device are set alike. Nothing here opens a transaction: the caller must
 * keep the version check, its own row change and the append in one, or another change could slip
 * in between.
 */
#include "receipts/journal.hpp"

#include "database/query.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "vault/conflicts.hpp"
#include "vault/events.hpp"

namespace moraven::receipts {

namespace {

// Gives none both when the receipt has no row and when its row has no event yet, so callers cannot
// tell the two apart.
Result<std::optional<std::string>> current_event_id(database::Connection& connection,
                                                    std::string_view receipt_id) {
  auto statement = TRY(connection.prepare("SELECT current_event_id FROM receipts WHERE id = ?1"));
  TRY(statement.bind_all({std::string(receipt_id)}));
  if (!TRY(statement.step())) return std::optional<std::string>{};
  return statement.optional_text(0);
}

}  // namespace

// Paths hold only on the device that wrote them, and the version would name the event before this
// one, as the new id is made only while appending.
Receipt receipt_event_payload(const Receipt& receipt) {
  Receipt copy = receipt;
  copy.versionEventId.reset();
  copy.originalPath.reset();
  copy.filedPath.reset();
  return copy;
}

// A receipt without a row passes only if the caller expects none. If the caller read version A and
// the row now stands at B, saving is refused instead of overwriting B.
Status ensure_receipt_unchanged(database::Connection& connection, std::string_view receipt_id,
                                const std::optional<std::string>& expected_event_id) {
  const auto stored = TRY(current_event_id(connection, receipt_id));
  if (stored == expected_event_id) return {};
  return fail(i18n::translate("core-receipts.changedMeanwhile"));
}

namespace {

// One journal event of the receipt: "upsert" with the receipt, or "delete"
// (with the group of an issued-invoice deletion, if any).
Result<std::string> append_receipt_event(database::Connection& connection, const std::string& receipt_id,
                                         const Receipt* receipt,
                                         const std::optional<std::string>& content_hash,
                                         const std::string& occurred_at,
                                         const records::InvoiceDeletion* deletion = nullptr) {
  // Counts over all events of the receipt in the table, not just the row's current one. COALESCE
  // yields 0 for a receipt that has no events yet.
  const std::int64_t revision = TRY(database::next_revision(
      connection, "SELECT COALESCE(MAX(revision), 0) FROM sync_events WHERE receipt_id = ?1", {receipt_id},
      i18n::translate("core-receipts.receiptRevisionsExhausted")));
  records::Array parents;
  // Branches that two devices ended with the same content are joined; heads
  // that really differ stay a conflict and the change follows this device's.
  const auto same_heads = TRY(vault::identical_receipt_heads(connection, receipt_id));
  for (const auto& head : same_heads) parents.emplace_back(head);
  // Without identical heads the row's current event is the single parent. If that is missing too,
  // the list stays empty and the event starts a new history.
  if (same_heads.empty())
    if (const auto head = TRY(current_event_id(connection, receipt_id))) parents.emplace_back(*head);

  const std::string event_id = database::new_uuid_v4();
  records::Object event;
  event.set("formatVersion", formats::format_range(formats::FormatComponent::receiptEvents).current);
  event.set("eventId", event_id);
  event.set("receiptId", receipt_id);
  event.set("revision", revision);
  event.set("parentEventIds", records::Value(std::move(parents)));
  event.set("occurredAt", occurred_at);
  event.set("deviceId", TRY(database::local_device_id(connection)));
  event.set("kind", receipt != nullptr ? "upsert" : "delete");
  if (receipt != nullptr) {
    records::Object payload;
    payload.set("receipt", records::to_value(receipt_event_payload(*receipt)));
    // The key is written even without a hash, as an explicit null, so readers find it in every
    // upsert.
    payload.set("contentHash", content_hash ? records::Value(*content_hash) : records::Value());
    event.set("payload", records::Value(std::move(payload)));
  } else {
    event.set("payload", records::Value());
  }
  if (deletion != nullptr) event.set("deletion", records::to_value(*deletion));
  // The append comes before the row update, so a failed append returns early and the row does not
  // point to an event that was not stored.
  TRY(vault::append_local_event(
      connection, vault::Event{vault::EventKind::receipt, event_id, records::Value(std::move(event))}));
  // When no row has this id the update changes nothing and is no error; the event stays and its id
  // is still returned.
  TRY(connection.run("UPDATE receipts SET current_event_id = ?1 WHERE id = ?2", {event_id, receipt_id}));
  return event_id;
}

}  // namespace

// Upserts are stamped with the current time, while deletions take theirs from the caller so that
// several events can share one.
Result<std::string> append_receipt_upsert_event(database::Connection& connection, const Receipt& receipt,
                                                const std::optional<std::string>& content_hash) {
  return append_receipt_event(connection, receipt.id, &receipt, content_hash, vault::utc_now_text());
}

Result<std::string> append_receipt_delete_event(database::Connection& connection,
                                                const std::string& receipt_id, const std::string& occurred_at) {
  return append_receipt_event(connection, receipt_id, nullptr, std::nullopt, occurred_at);
}

Result<std::string> append_receipt_delete_event(database::Connection& connection,
                                                const std::string& receipt_id, const std::string& occurred_at,
                                                const records::InvoiceDeletion& deletion) {
  return append_receipt_event(connection, receipt_id, nullptr, std::nullopt, occurred_at, &deletion);
}

}  // namespace moraven::receipts
