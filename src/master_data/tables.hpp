#pragma once
// The current rows of partners and services. Table names are chosen by an
// enumeration, so every statement text is a constant of this file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/master_data.hpp"

namespace moraven::master_data {

enum class Table { customers, services };

[[nodiscard]] Status upsert_master_row(database::Connection& connection, std::string_view key,
                                       const records::Customer& partner);
[[nodiscard]] Status upsert_master_row(database::Connection& connection, std::string_view key,
                                       const records::Service& service);

// All rows, active ones first, then by key and id.
[[nodiscard]] Result<std::vector<records::Customer>> load_partners(database::Connection& connection);
[[nodiscard]] Result<std::vector<records::Service>> load_services(database::Connection& connection);

[[nodiscard]] Result<std::optional<records::Customer>> find_stored_partner(database::Connection& connection,
                                                                           std::string_view id);
[[nodiscard]] Result<records::Customer> require_partner(database::Connection& connection,
                                                        std::string_view id);
[[nodiscard]] Result<records::Service> require_service(database::Connection& connection, std::string_view id);

// The stored updated_at of a row, when there is one.
[[nodiscard]] Result<std::optional<std::string>> stored_updated_at(database::Connection& connection,
                                                                   Table table, std::string_view id);
// Fails with "core-receipts.masterDataChanged" unless the stored row (if
// any) still holds `updated_at`.
[[nodiscard]] Status ensure_not_changed(database::Connection& connection, Table table, std::string_view id,
                                        std::string_view updated_at);

}  // namespace moraven::master_data
