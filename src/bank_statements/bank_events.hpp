#pragma once
// Reading the bank event log back: one stored payload, the events of a kind
// in the order they were recorded, and the current bank accounts.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank_statements/bank_records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank_statements {

// One payload_json; any failure is "core-receipts.bankEventInvalid".
[[nodiscard]] Result<BankEvent> parse_bank_event(std::string_view text);

// The events of a kind ("account", "lines", "decision", "rule",
// "duplicate"), of one subject when given, by revision and then event id.
[[nodiscard]] Result<std::vector<BankEvent>> load_bank_event_payloads(
    database::Connection& connection, std::string_view kind, const std::optional<std::string>& subject);

// The last recorded state of every account that is not removed, by id.
[[nodiscard]] Result<std::map<std::string, Account>> load_bank_accounts(database::Connection& connection);

// The last recorded state of one account, a removed one included.
[[nodiscard]] Result<std::optional<Account>> load_bank_account(database::Connection& connection,
                                                               const std::string& account_id);

// The same, a removed account counting as absent.
[[nodiscard]] Result<std::optional<Account>> load_active_bank_account(database::Connection& connection,
                                                                      const std::string& account_id);

// The ids of the list, in list order, whose account exists and is removed.
[[nodiscard]] Result<std::vector<std::string>> listed_removed_accounts(database::Connection& connection,
                                                                       const std::vector<std::string>& ids);

}  // namespace moraven::bank_statements
