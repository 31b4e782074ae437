#pragma once
// The outbox: one table per kind of event, the storing protocol every kind
// follows (same id and content: skipped; same id, other content: the sync
// stops), the size check of new local changes, and the event texts that
// travel as vault files.
//
// Events are handled here as JSON value trees: each kind's record belongs to
// its own module, and the outbox only needs the members that decide where a
// row goes and how two copies compare.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "formats/formats.hpp"
#include "records/json_value.hpp"

namespace moraven::outbox {

enum class EventKind : std::uint8_t { receipt, workspace, master, payment, filing, bank, tax };

inline constexpr std::array<EventKind, 7> kEventKinds = {EventKind::receipt, EventKind::workspace, EventKind::master,
                                                         EventKind::payment, EventKind::filing,    EventKind::bank,
                                                         EventKind::tax};

struct KindInfo {
  std::string_view folder;           // the vault folder of the kind's files
  std::string_view table;            // the outbox table
  std::string_view divergent_key;    // the subject of the divergence message
  std::string_view invalid_key;      // the kind's "invalid event" message
  formats::FormatComponent component;
  std::uint64_t size_limit;          // bytes per event
};

const KindInfo& kind_info(EventKind kind);
std::optional<EventKind> kind_of_folder(std::string_view folder);

// One event: its kind, its id and its whole JSON object.
struct Event {
  EventKind kind = EventKind::receipt;
  std::string id;
  records::Value value;
};

// The vault file text of an event: compact JSON, keys in byte order at every
// level, so that every device writes the same bytes for the same event.
std::string event_text(const records::Value& event);

// The current UTC time as RFC 3339 with "+00:00" (0 or 3 fraction digits).
std::string utc_now_text();
// Milliseconds since the epoch of an RFC 3339 time, or nothing.
std::optional<std::int64_t> parse_rfc3339_millis(std::string_view text);

std::string short_id(std::string_view text);
std::string short_vault_path(std::string_view path);
bool is_canonical_uuid(std::string_view text);

// "core-storage.syncStoppedDivergent" with both versions' checksums.
std::string divergent_event_error(std::string_view subject, std::string_view device_version,
                                  std::string_view vault_version);

// Fails with "core-storage.changeTooLargeToSync" above the kind's limit.
[[nodiscard]] Status ensure_change_fits_sync(const Event& event);

// The stored event of an id, rebuilt as the object its vault file holds.
[[nodiscard]] Result<std::optional<records::Value>> load_event(database::Connection& connection, EventKind kind,
                                                               std::string_view event_id);

// The storing protocol: true when a row was inserted, false when the same
// event was stored already. Runs in the caller's transaction.
[[nodiscard]] Result<bool> store_event(database::Connection& connection, const Event& event,
                                       const std::optional<std::string>& exported_at);

// A new local event: size check, then stored waiting for publishing.
[[nodiscard]] Status append_local_event(database::Connection& connection, const Event& event);

// Waiting events over all seven tables.
[[nodiscard]] Result<std::int64_t> count_pending_events(database::Connection& connection);

}  // namespace moraven::outbox
