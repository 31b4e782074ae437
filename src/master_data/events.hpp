/*
 * Declares the event record, its JSON form and the calls that write, import, load and replay
 * events. Events are appended or imported one by one, and a rebuild afterwards brings the rows up
 * to date. Failures come back as Status or Result, and [[nodiscard]] lets the compiler warn when
 * one is dropped.
 */
#pragma once
// Master events: the history of every partner and service, kept in the
// outbox table `master_events` until the vault takes them, and replayed into
// the current rows after other devices' events arrived.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json.hpp"
#include "records/master_data.hpp"

namespace moraven::master_data {

inline constexpr std::uint8_t kMasterEventFormat = 10;
// 1024 * 1024 bytes, one mebibyte.
inline constexpr std::uint64_t kMasterEventSizeLimit = 1048576;

// One version of one record. eventId identifies the event, entityType and entityId name the
// record, and revision ranks the versions of that record.
struct MasterEvent {
  std::uint8_t formatVersion = kMasterEventFormat;
  std::string eventId;
  std::string entityType;
  std::string entityId;
  std::uint64_t revision = 0;
  std::string occurredAt;
  std::string deviceId;
  // May be missing; when set, validation wants a UUID in canonical form.
  std::optional<std::string> person;
  std::string kind;
  // The whole record for an upsert, not a difference, so a single event is enough to write its
  // row. Null for a delete.
  records::Value payload;
  friend bool operator==(const MasterEvent&, const MasterEvent&) = default;
};

[[nodiscard]] std::string write_master_event_json(const MasterEvent& event);
[[nodiscard]] records::Value master_event_to_value(const MasterEvent& event);

[[nodiscard]] Status append_master_event(database::Connection& connection, std::string_view entity_type,
                                         std::string_view entity_id, std::string_view kind,
                                         records::Value payload);
[[nodiscard]] Status append_upsert_event(database::Connection& connection, const records::Customer& partner);
[[nodiscard]] Status append_upsert_event(database::Connection& connection, const records::Service& service);

// Neither reader looks at entityType, so the caller has to pick the one that fits.
[[nodiscard]] Result<records::Customer> partner_from_payload(const MasterEvent& event);
[[nodiscard]] Result<records::Service> service_from_payload(const MasterEvent& event);

// Judges the event alone, without the database; whether the partner was deleted is checked on
// import.
[[nodiscard]] Status validate_master_event(const MasterEvent& event, std::string_view expected_id);
// True when the event was newly stored; an export time marks an event from the vault.
[[nodiscard]] Result<bool> import_master_event(database::Connection& connection, const MasterEvent& event,
                                               const std::optional<std::string>& exported_at);
// The same for a master event as the vault read it.
[[nodiscard]] Result<bool> import_vault_master_event(database::Connection& connection, const records::Value& event,
                                                     const std::string& import_time);
[[nodiscard]] Status mark_event_purged(database::Connection& connection, const MasterEvent& event);
[[nodiscard]] Result<std::optional<MasterEvent>> load_master_event(database::Connection& connection,
                                                                   std::string_view event_id);
[[nodiscard]] Result<std::vector<MasterEvent>> load_master_events(database::Connection& connection);
[[nodiscard]] Result<bool> partner_was_deleted(database::Connection& connection, std::string_view partner_id);
// Expects the delete event to be stored already. Without it, later upserts of the partner would be
// accepted again.
[[nodiscard]] Status purge_deleted_partner(database::Connection& connection, std::string_view partner_id);
// Opens its own transaction.
[[nodiscard]] Status rebuild_master_data(database::Connection& connection);

// clang-format off
constexpr auto record_form(records::FormOf<MasterEvent>) {
  // Strict refuses unknown keys, and an empty person is left out of the output. A new field has to
  // be listed here, or the comparison of stored and incoming copies will not see it.
  return records::record("MasterEvent", records::Strict,
    records::always("formatVersion", &MasterEvent::formatVersion),
    records::always("eventId", &MasterEvent::eventId),
    records::always("entityType", &MasterEvent::entityType),
    records::always("entityId", &MasterEvent::entityId),
    records::always("revision", &MasterEvent::revision),
    records::always("occurredAt", &MasterEvent::occurredAt),
    records::always("deviceId", &MasterEvent::deviceId),
    records::unless_absent("person", &MasterEvent::person),
    records::always("kind", &MasterEvent::kind),
    records::always("payload", &MasterEvent::payload));
}
// clang-format on

}  // namespace moraven::master_data
