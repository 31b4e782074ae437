#pragma once
// A final invoice's settlement lists the advance invoices it deducts; when
// the final invoice is cancelled or deleted, the advances are set free again.

#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "settlements/receipt_reads.hpp"

namespace moraven::settlements {

// One payment event that keeps the receipt's entries, lender and financing
// terms but lists no advances; nothing is written when it lists none. Runs
// in the caller's transaction.
[[nodiscard]] Status release_receipt_advances(database::Connection& connection, const ReceiptReads& reads,
                                              std::string_view receipt_id);

}  // namespace moraven::settlements
