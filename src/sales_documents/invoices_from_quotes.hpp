#pragma once
// An invoice made from a quote bills at most what its source still offers,
// line by line, and follows the quote's valid order confirmation when there
// is one.

#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "sales_documents/follow_ups.hpp"

namespace moraven::sales_documents {

// For an invoice that follows a document: the source is live and a quote,
// order confirmation or delivery note; a confirmation is not cancelled; the
// source is the quote's billing source; and no line bills more than the
// source line's quantity less what other invoices bill of it (a tolerance
// of 1e-9 absorbs rounding). Other documents pass.
[[nodiscard]] Status check_invoice_from_source(database::Connection& connection, const Receipt& invoice,
                                               const LiveReceiptLoader& live_receipt);

// A quantity rounded to four decimals, in the interface language.
std::string format_quantity(double quantity);

}  // namespace moraven::sales_documents
