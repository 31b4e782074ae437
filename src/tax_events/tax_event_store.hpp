#pragma once
// The table `tax_events`, which is also the tax events' outbox: reading the
// stored events, storing one (a local recording or an event from the vault)
// and recording a new notice, correction or removal on this device.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "tax_events/tax_event.hpp"

namespace moraven::tax_events {

// The current UTC time as RFC 3339 with "+00:00": the fraction is left out
// when zero and otherwise has the fewest of 3, 6 or 9 digits that show it
// exactly. The time a tax event or a filing is recorded at.
[[nodiscard]] std::string utc_recording_time();

// A stored payload; every reading failure is "core-storage.vaultTaxEventInvalid".
[[nodiscard]] Result<TaxEvent> parse_tax_event(std::string_view json);

// All stored events in event id order; the first unreadable payload fails the load.
[[nodiscard]] Result<std::vector<TaxEvent>> load_tax_events(database::Connection& connection);

// True when a row was added, false when the same event was stored already;
// an event of the same id with other content stops with the divergence
// message. An export time marks an event that came from the vault.
[[nodiscard]] Result<bool> import_tax_event(database::Connection& connection, const TaxEvent& event,
                                            const std::optional<std::string>& exported_at);

// Records a new event waiting for the vault. A replaced id must name a stored
// event that nothing replaces yet ("core-storage.taxEventUnknown").
[[nodiscard]] Result<TaxEvent> append_tax_event(database::Connection& connection,
                                                const std::optional<Assessment>& assessment,
                                                const std::optional<std::string>& replaces);

}  // namespace moraven::tax_events
