#pragma once
// The rules of quote versions: a newer version replaces a quote that was not
// accepted, once; a quote the customer accepted, or that any document in the
// books follows, stays.

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "sales_documents/follow_ups.hpp"

namespace moraven::sales_documents {

// A quote that follows another must follow a live, issued quote that is not
// accepted and that no other issued version replaces yet.
[[nodiscard]] Status check_quote_replacement(database::Connection& connection, const Receipt& document,
                                             const LiveReceiptLoader& live_receipt);

// Refuses deleting an accepted quote, and a quote that a receipt not in the
// trash follows (a newer version, order confirmation, delivery note or
// invoice, issued or not).
[[nodiscard]] Status check_quote_deletable(database::Connection& connection, const Receipt& quote);

}  // namespace moraven::sales_documents
