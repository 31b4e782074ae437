#pragma once
// The ELSTER filings as events of the vault: the rules every stored filing
// passes (a local one and one read from the vault alike), storing one,
// reading the stored ones back, and the name rule of a kept protocol.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/filing.hpp"
#include "storage/storage.hpp"

namespace moraven::vault {

// The expected id is the id of the vault file being read, or the filing's
// own id. Fails with the format check's text or with
// "core-storage.vaultFilingEventInvalid".
[[nodiscard]] Status validate_filing_event(const records::Filing& filing, std::string_view expected_id);

// Checked against its own id, then stored by the outbox's protocol: true when
// a row was inserted, false when the same filing was stored already. Runs in
// the caller's transaction under the connection mutex.
[[nodiscard]] Result<bool> store_filing_event(database::Connection& connection, const records::Filing& filing,
                                              const std::optional<std::string>& exported_at);

// Reads a stored text as it is; "core-storage.vaultFilingEventInvalid" when
// it is no filing.
[[nodiscard]] Result<records::Filing> parse_filing_event(std::string_view text);

[[nodiscard]] Result<std::optional<records::Filing>> load_filing_event(database::Connection& connection,
                                                                       std::string_view event_id);

// Every stored filing, newest `sentAt` first, equal times by event id; one
// row that no longer reads fails the whole list.
[[nodiscard]] Result<std::vector<records::Filing>> load_filings(database::Connection& connection);

// A kept protocol is named by 64 hex digits (either case) and ".pdf"; no
// name is fine.
bool is_invalid_protocol_file_name(const std::optional<std::string>& name);

// load_filings under the workspace's connection lock.
[[nodiscard]] Result<std::vector<records::Filing>> load_workspace_filings(storage::Storage& storage);

}  // namespace moraven::vault
