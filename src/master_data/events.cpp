/*
 * Turns changes to customers and services into numbered events, stores them in `master_events` and
 * rebuilds the current rows from them. Local changes enter through append_master_event and vault
 * events through import_vault_master_event; both end in import_master_event, which validates,
 * looks for an earlier delete, stores and purges in that order. A missing export time sets a local
 * event apart from one out of the vault. Importing an upsert touches just the event tables; the
 * rows follow when rebuild_master_data picks a winning event per entity. A stored customer delete
 * is final, and later upserts of that id are refused or recorded as purged.
 */
#include "master_data/events.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <limits>
#include <map>
#include <utility>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "master_data/checks.hpp"
#include "master_data/keys.hpp"
#include "master_data/tables.hpp"
#include "vault/events.hpp"

namespace moraven::master_data {

namespace {

// Revisions are unsigned in memory but stored as signed 64-bit integers, so 9223372036854775807 is
// the highest one that survives the cast in store_master_event.
constexpr std::uint64_t kMaxRevision = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// master_event_from_row reads these columns by position, 0 for event_id up to 9 for person, so a
// change of order here has to be made there too. exported_at is left out: a loaded event does not
// tell whether it came from the vault.
constexpr std::string_view kSelectColumns =
    "SELECT event_id, entity_type, entity_id, revision, occurred_at, device_id, kind, payload_json, "
    "format_version, "
    "person FROM master_events";

std::string invalid() { return i18n::translate("core-receipts.vaultMasterDataInvalid"); }

// Six digest bytes at two hex digits each give a 12-character fingerprint for telling two copies
// apart in a message. The padding keeps the length fixed: byte 0x0a prints as 0a.
std::string short_hash(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string out;
  for (int i = 0; i < 6; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string conversion_error(int column, std::string_view name, std::string_view reason) {
  return fmt::format("Conversion error of column {} ({}): {}", column, name, reason);
}

Result<MasterEvent> master_event_from_row(const database::Statement& row) {
  MasterEvent event;
  event.eventId = TRY(row.text(0));
  event.entityType = TRY(row.text(1));
  event.entityId = TRY(row.text(2));
  event.revision = TRY(row.non_negative(3));
  event.occurredAt = TRY(row.text(4));
  event.deviceId = TRY(row.text(5));
  event.kind = TRY(row.text(6));
  const std::string payload = TRY(row.text(7));
  auto parsed = records::parse_json(payload);
  if (!parsed) return fail(conversion_error(7, "payload_json", parsed.error()));
  event.payload = std::move(*parsed);
  const std::int64_t format = TRY(row.integer(8));
  // Checked before the narrowing cast, which would wrap: 266 would turn into 10 and pass for the
  // current format.
  if (format < 0 || format > 255) return fail(conversion_error(8, "format_version", "out of range for u8"));
  event.formatVersion = static_cast<std::uint8_t>(format);
  event.person = TRY(row.optional_text(9));
  return event;
}

// The outbox's storing rule: a new id is inserted, the same event again is
// skipped, another event under a stored id stops the sync. (Not the vault's
// store_event: that one keeps a delete's null payload as "[]".)
Result<bool> store_master_event(database::Connection& connection, const MasterEvent& event,
                                const std::optional<MasterEvent>& stored,
                                const std::optional<std::string>& exported_at) {
  // Equality is judged on the record form, and the export time has no part in it. An event stored
  // without one is skipped when the same event comes from the vault, and its row stays as it was.
  if (stored) {
    if (master_event_to_value(*stored) == master_event_to_value(event)) return false;
    const std::string subject =
        i18n::translate("core-storage.divergentMasterEvent", {{"id", event.eventId.substr(0, 8)}});
    return fail(i18n::translate("core-storage.syncStoppedDivergent",
                                {{"subject", subject},
                                 {"device", short_hash(write_master_event_json(*stored))},
                                 {"vault", short_hash(write_master_event_json(event))}}));
  }
  database::SqlValue exported = exported_at ? database::SqlValue(*exported_at) : database::SqlValue();
  database::SqlValue person = event.person ? database::SqlValue(*event.person) : database::SqlValue();
  TRY(connection.run(
      "INSERT INTO master_events(event_id, entity_type, entity_id, revision, occurred_at, device_id, "
      "kind, payload_json, exported_at, format_version, person) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      {event.eventId, event.entityType, event.entityId, static_cast<std::int64_t>(event.revision),
       event.occurredAt, event.deviceId, event.kind, records::write_value(event.payload), exported,
       static_cast<std::int64_t>(event.formatVersion), person}));
  return true;
}

using Chosen = std::map<std::pair<std::string, std::string>, const MasterEvent*>;

// Empty both when the key is missing and when its value is not a string, such as null.
std::optional<std::string> merged_into(const MasterEvent& event) {
  const records::Value* target = event.payload.find("mergedInto");
  if (target == nullptr || !target->is_string()) return std::nullopt;
  return target->as_string();
}

// Two devices that merge two records into each other before they exchange
// events would leave both merged. Of such a pair the record whose winning
// event has the greater id stays merged; the other falls back to its best
// version that is not merged into its partner. Every device decides alike.
Status settle_crosswise_merges(const std::vector<MasterEvent>& events, Chosen& chosen) {
  // Bound by reference, so the assignment below replaces the winner inside the map. No entry is
  // added or removed, which keeps the iterators valid. Once a record has fallen back, the later
  // visit to its partner finds no mutual merge and moves on.
  for (auto& [key, event] : chosen) {
    auto target = merged_into(*event);
    if (!target) continue;
    auto other = chosen.find({key.first, *target});
    // Skips a target without a chosen upsert and a merge that goes one way.
    if (other == chosen.end() || merged_into(*other->second) != key.second) continue;
    // The outcome does not depend on which record is visited first. With winning ids ending in 0a
    // for A and 0d for B, and equal before that, A yields whether `event` belongs to A or to B.
    const bool this_yields = event->eventId < other->second->eventId;
    auto& yielding = this_yields ? event : other->second;
    const std::string yielding_id = this_yields ? key.second : *target;
    const std::string kept_target = this_yields ? *target : key.second;
    const MasterEvent* fallback = nullptr;
    for (const auto& e : events) {
      if (e.kind != "upsert" || e.entityType != key.first || e.entityId != yielding_id) continue;
      // A version merged into some third record still qualifies; just a merge into this partner is
      // passed over.
      if (merged_into(e) == kept_target) continue;
      if (fallback == nullptr || e.revision > fallback->revision ||
          (e.revision == fallback->revision && e.eventId > fallback->eventId))
        fallback = &e;
    }
    // Without such a version the winning event stays chosen.
    if (fallback != nullptr) yielding = fallback;
  }
  return {};
}

}  // namespace

std::string write_master_event_json(const MasterEvent& event) { return records::write_json(event); }

records::Value master_event_to_value(const MasterEvent& event) { return records::to_value(event); }

Result<records::Customer> partner_from_payload(const MasterEvent& event) {
  return records::read_value<records::Customer>(event.payload);
}

Result<records::Service> service_from_payload(const MasterEvent& event) {
  return records::read_value<records::Service>(event.payload);
}

// Three combinations pass: customer upsert, customer delete and service upsert. Others fall
// through to the last line. The expected id is compared as text, so the same UUID in another
// letter case is refused.
Status validate_master_event(const MasterEvent& event, std::string_view expected_id) {
  // Comes first, so an event in an unsupported format gets the version message and not one about
  // its content.
  TRY(formats::check_format_version(formats::FormatComponent::masterEvents, event.formatVersion));
  if (event.eventId != expected_id) return fail(invalid());
  if (!parses_as_uuid(event.eventId) || !parses_as_uuid(event.entityId) || !parses_as_uuid(event.deviceId))
    return fail(invalid());
  if (event.person && !is_canonical_uuid(*event.person)) return fail(invalid());
  if (event.revision > kMaxRevision) return fail(invalid());
  if (!is_rfc3339_date_time(event.occurredAt)) return fail(invalid());
  if (event.entityType == "customer" && event.kind == "delete") {
    // Even an empty object is refused here; a delete has to carry null.
    if (!event.payload.is_null()) return fail(invalid());
    return {};
  }
  if (event.entityType == "customer" && event.kind == "upsert") {
    auto partner = partner_from_payload(event);
    if (!partner) return fail(partner.error());
    TRY(check_partner_data(*partner));
    // The id stands in the event and in the payload, and rebuild_master_data writes the row from
    // the payload alone. If the two differed, the row would land under another id than the one its
    // event was chosen for.
    if (partner->id != event.entityId) return fail(i18n::translate("core-receipts.vaultCustomerIdConflict"));
    return {};
  }
  if (event.entityType == "service" && event.kind == "upsert") {
    auto service = service_from_payload(event);
    if (!service) return fail(service.error());
    TRY(check_service_data(*service));
    if (service->id != event.entityId) return fail(i18n::translate("core-receipts.vaultServiceIdConflict"));
    return {};
  }
  return fail(invalid());
}

// Writes a local change as the entity's next revision, one above the highest stored from any
// device. After an imported revision 4 the new event gets 5; an entity without events starts from
// COALESCE's 0 and gets 1.
Status append_master_event(database::Connection& connection, std::string_view entity_type,
                           std::string_view entity_id, std::string_view kind, records::Value payload) {
  auto statement = TRY(connection.prepare(
      "SELECT COALESCE(MAX(revision), 0) FROM master_events WHERE entity_type = ?1 AND entity_id = ?2"));
  TRY(statement.bind_all({std::string(entity_type), std::string(entity_id)}));
  TRY(statement.step());
  const std::int64_t highest = TRY(statement.integer(0));
  // Tested before adding one, since the sum would no longer fit the signed column.
  if (static_cast<std::uint64_t>(highest) >= kMaxRevision)
    return fail(i18n::translate("core-receipts.masterDataRevisionsExhausted"));
  MasterEvent event;
  event.revision = static_cast<std::uint64_t>(highest) + 1;
  event.eventId = database::new_uuid_v4();
  event.occurredAt = now_text();
  event.deviceId = TRY(database::local_device_id(connection));
  event.formatVersion = kMasterEventFormat;
  event.entityType = std::string(entity_type);
  event.entityId = std::string(entity_id);
  event.kind = std::string(kind);
  event.payload = std::move(payload);
  // Runs before anything is stored, so a change too large to sync does not end up in the outbox.
  TRY(vault::ensure_change_fits_sync(
      vault::Event{vault::EventKind::master, event.eventId, master_event_to_value(event)}));
  // The missing export time marks the event as local, which also makes an upsert of a deleted
  // partner fail instead of being dropped.
  TRY(import_master_event(connection, event, std::nullopt));
  return {};
}

Status append_upsert_event(database::Connection& connection, const records::Customer& partner) {
  return append_master_event(connection, "customer", partner.id, "upsert", records::to_value(partner));
}

Status append_upsert_event(database::Connection& connection, const records::Service& service) {
  return append_master_event(connection, "service", service.id, "upsert", records::to_value(service));
}

// False is not an error: it means the event was stored before, or was a vault upsert arriving
// after the partner's delete.
Result<bool> import_master_event(database::Connection& connection, const MasterEvent& event,
                                 const std::optional<std::string>& exported_at) {
  // The event's own id is passed as the expected one, so the id comparison cannot fail here. A
  // caller that knows the id from elsewhere has to compare it itself.
  TRY(validate_master_event(event, event.eventId));
  if (event.kind == "upsert" && TRY(partner_was_deleted(connection, event.entityId))) {
    // A local change must not vanish silently, so it fails. A vault event may simply be an old one
    // arriving late: its id is recorded and the sync can go on.
    if (!exported_at) return fail(i18n::translate("core-receipts.partnerDeleted"));
    TRY(mark_event_purged(connection, event));
    return false;
  }
  auto stored = TRY(load_master_event(connection, event.eventId));
  const bool inserted = TRY(store_master_event(connection, event, stored, exported_at));
  // A repeated delete is not purged again, since the first one cleared the upserts and the check
  // above has kept new ones out.
  if (inserted && event.kind == "delete") TRY(purge_deleted_partner(connection, event.entityId));
  return inserted;
}

Result<bool> import_vault_master_event(database::Connection& connection, const records::Value& event,
                                       const std::string& import_time) {
  auto parsed = records::read_value<MasterEvent>(event);
  if (!parsed) return fail(i18n::translate("core-storage.vaultMasterEventInvalid"));
  return import_master_event(connection, *parsed, import_time);
}

Status mark_event_purged(database::Connection& connection, const MasterEvent& event) {
  return connection.run("INSERT OR IGNORE INTO purged_master_events(event_id) VALUES(?1)", {event.eventId});
}

// An unknown id is a success with an empty optional, which keeps it apart from a failed query.
Result<std::optional<MasterEvent>> load_master_event(database::Connection& connection,
                                                     std::string_view event_id) {
  auto statement = TRY(connection.prepare(std::string(kSelectColumns) + " WHERE event_id = ?1"));
  TRY(statement.bind_all({std::string(event_id)}));
  if (!TRY(statement.step())) return std::optional<MasterEvent>{};
  return std::optional<MasterEvent>{TRY(master_event_from_row(statement))};
}

Result<std::vector<MasterEvent>> load_master_events(database::Connection& connection) {
  // event_id breaks ties between equal revisions, so the list does not depend on the order of
  // arrival.
  auto statement = TRY(connection.prepare(std::string(kSelectColumns) + " ORDER BY revision, event_id"));
  std::vector<MasterEvent> out;
  while (TRY(statement.step())) out.push_back(TRY(master_event_from_row(statement)));
  return out;
}

Result<bool> partner_was_deleted(database::Connection& connection, std::string_view partner_id) {
  auto statement =
      TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM master_events WHERE entity_type = 'customer' "
                             "AND entity_id = ?1 AND kind = 'delete')"));
  TRY(statement.bind_all({std::string(partner_id)}));
  // EXISTS yields exactly one row, holding 0 or 1, so there is no empty result to handle.
  TRY(statement.step());
  return TRY(statement.integer(0)) != 0;
}

Status purge_deleted_partner(database::Connection& connection, std::string_view partner_id) {
  const database::SqlValues id{std::string(partner_id)};
  // The ids have to be copied before the next statement removes the rows they are read from. The
  // delete event itself stays, because partner_was_deleted looks for it.
  TRY(connection.run(
      "INSERT OR IGNORE INTO purged_master_events(event_id) SELECT event_id FROM master_events "
      "WHERE entity_type = 'customer' AND entity_id = ?1 AND kind = 'upsert'",
      id));
  TRY(connection.run(
      "DELETE FROM master_events WHERE entity_type = 'customer' AND entity_id = ?1 AND kind = 'upsert'", id));
  return connection.run("DELETE FROM customers WHERE id = ?1", id);
}

Status rebuild_master_data(database::Connection& connection) {
  // `chosen` holds pointers into this vector, so it must stay alive and unchanged until the last
  // row is written.
  auto events = TRY(load_master_events(connection));
  Chosen chosen;
  for (const auto& event : events) {
    // Deletes need no work here: purge_deleted_partner removed the row and the upserts when the
    // delete was stored.
    if (event.kind != "upsert") continue;
    // A new key starts as a null pointer and is filled at once, so the later loops meet no null.
    // The highest revision wins, then the greater event id as text: at revision 3 an id starting
    // with f beats one starting with 0.
    auto& slot = chosen[{event.entityType, event.entityId}];
    if (slot == nullptr || event.revision > slot->revision ||
        (event.revision == slot->revision && event.eventId > slot->eventId))
      slot = &event;
  }
  TRY(settle_crosswise_merges(events, chosen));
  // Opened after choosing and settling, so it covers just the writes. An unreadable payload or an
  // unknown type returns before the commit.
  auto transaction = TRY(database::Transaction::begin(connection));
  for (const auto& [key, event] : chosen) {
    if (event->entityType == "customer") {
      auto partner = TRY(partner_from_payload(*event));
      TRY(upsert_master_row(connection, partner_key(partner), partner));
    } else if (event->entityType == "service") {
      auto service = TRY(service_from_payload(*event));
      TRY(upsert_master_row(connection, service_key(service), service));
    } else {
      return fail(i18n::translate("core-receipts.vaultMasterDataTypeUnknown"));
    }
  }
  return transaction.commit();
}

}  // namespace moraven::master_data
