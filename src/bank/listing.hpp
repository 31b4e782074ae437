#pragma once
// One page of listed bank lines (group heads of accounts that exist),
// filtered by account, state and a search text, with the counts per state.

#include "bank/records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank {

[[nodiscard]] Result<LinePage> search_bank_lines(database::Connection& connection, const PageRequest& request);

// "vendor · number", the empty ones left out.
std::string receipt_label(std::string_view vendor, std::string_view invoice_number);

}  // namespace moraven::bank
