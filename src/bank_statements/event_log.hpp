#pragma once
// Writing the bank event log: the checks every bank event passes before it is
// stored (written here or taken from another device), storing one event with
// its projection, and turning a change into this device's next event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank_statements/bank_records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank_statements {

// The largest revision an event may carry: the largest integer every JSON
// reader (the interface's included) keeps exactly. Far above any clock in
// milliseconds, and far enough below the 64-bit limit that an event from
// another device carrying it cannot use the numbering up.
inline constexpr std::int64_t kLargestBankRevision = 9'007'199'254'740'991;  // 2^53 - 1

// "core-receipts.bankAccountInvalid" unless the account is well-formed.
[[nodiscard]] Status validate_bank_account(const Account& account);

// Whether a decision is well-formed (parts, amounts, ids).
[[nodiscard]] bool decision_is_valid(const records::Decision& decision);

// The format-version error, or "core-storage.vaultBankEventInvalid".
[[nodiscard]] Status validate_bank_event(const BankEvent& event, std::string_view expected_id);

// Checks and stores an event; a newly stored one is projected at once. True
// when the event was new. Runs in the caller's transaction.
[[nodiscard]] Result<bool> record_bank_event(database::Connection& connection, const BankEvent& event,
                                             const std::optional<std::string>& exported_at);

// This device's next event for the change, recorded.
[[nodiscard]] Result<BankEvent> append_bank_change(database::Connection& connection, BankChange change);

// Every stored event, in log order.
[[nodiscard]] Result<std::vector<BankEvent>> load_all_bank_event_payloads(database::Connection& connection);

// Small predicates of the checks, shared with the commands.
bool is_line_id(std::string_view text);
bool is_plain_text(std::string_view text, std::size_t limit);
bool iban_is_canonical(const std::optional<std::string>& iban);

}  // namespace moraven::bank_statements
