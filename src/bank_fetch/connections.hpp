#pragma once
// The online connections of the bank accounts, on this device only: one
// JSON document in the credential store (service "de.moraven.bank",
// account "connections"), keyed by bank account id. Every change is a
// read-modify-write under one process-wide lock.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/bank.hpp"

namespace moraven::bank_fetch {

inline constexpr std::string_view kConnectionsService = "de.moraven.bank";
inline constexpr std::string_view kConnectionsAccount = "connections";

[[nodiscard]] Result<records::Connections> load_bank_connections();
[[nodiscard]] Status save_bank_connections(const records::Connections& connections);

// The FinTS access of a connection, or null.
[[nodiscard]] const records::Access* fints_access(const records::Connection& connection);
[[nodiscard]] records::Access* fints_access(records::Connection& connection);
[[nodiscard]] const std::optional<std::string>& covered_from(const records::Connection& connection);

[[nodiscard]] Status put_bank_connection(const std::string& account_id, const records::Connection& connection);
[[nodiscard]] Status remove_bank_connection(const std::string& account_id);
// Gives each target a copy of the source's FinTS login without fetchedAt and coveredFrom.
[[nodiscard]] Status copy_bank_login(const std::string& from, const std::vector<std::string>& account_ids);
[[nodiscard]] Result<bool> store_tan_medium(const std::string& account_id, const std::string& name);
[[nodiscard]] Result<bool> store_tan_method(const std::string& account_id, const std::string& function);
[[nodiscard]] Result<bool> clear_tan_method(const std::string& account_id);
// The dialog's copy of the access back into the store; whether the account still has a FinTS connection.
[[nodiscard]] Result<bool> update_stored_access(const std::string& account_id, const records::Access& access,
                                                bool completed);
[[nodiscard]] Status mark_release_wanted(const records::Connection& connection);
[[nodiscard]] Status extend_covered_from(const std::string& account_id, const std::string& fetch_from,
                                         const std::string& start_date);
[[nodiscard]] Status set_login_refused_at(const std::string& account_id, const std::string& time);
[[nodiscard]] Status mark_login_refused(const std::string& account_id);
// Removes every connection of the account's FinTS login; the ids removed.
[[nodiscard]] Result<std::vector<std::string>> remove_login_connections(const std::string& account_id);

[[nodiscard]] bool auto_fetch_allowed(const records::Connection& connection, bool qonto_allowed, bool paypal_allowed,
                                      std::chrono::system_clock::time_point now);
[[nodiscard]] bool check_paypal_credentials(std::string_view client_id, std::string_view secret);

}  // namespace moraven::bank_fetch
