#pragma once
// Creating, changing and removing bank accounts. Accounts live only in the
// bank event log; every change is one appended "account" change.

#include <string>

#include "bank/records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank {

// The id every device gives a new account of this IBAN.
std::string account_id_of_iban(std::string_view iban);

// Creates or changes an account; the saved account. Runs in the caller's transaction.
[[nodiscard]] Result<Account> save_bank_account(database::Connection& connection, const AccountDraft& draft);

// Marks an active account removed unless its lines are booked.
[[nodiscard]] Status remove_bank_account(database::Connection& connection, const std::string& account_id);

}  // namespace moraven::bank
