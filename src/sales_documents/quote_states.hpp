#pragma once
// What the quotes view needs of the database to tell a quote's state: which
// issued quotes are billed in full by the invoices of their billing source.

#include <set>
#include <span>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "sales_documents/follow_ups.hpp"

namespace moraven::sales_documents {

// The ids of the quotes whose billing source (their one valid order
// confirmation, else the quote) has lines, bills at least one of them and
// leaves nothing open at four decimals. A quote with several valid
// confirmations, or whose confirmation is not live, is never billed.
[[nodiscard]] Result<std::set<std::string>> quote_status_rows(database::Connection& connection,
                                                              std::span<const Receipt> quotes,
                                                              const LiveReceiptLoader& live_receipt);

}  // namespace moraven::sales_documents
