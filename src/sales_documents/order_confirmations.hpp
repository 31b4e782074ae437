#pragma once
// The rules an order confirmation keeps while it leaves the books and when
// it comes back: no invoices may bill it when it goes, and its quote must
// still be accepted, confirmed by it alone and not billed directly when it
// returns.

#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "sales_documents/follow_ups.hpp"

namespace moraven::sales_documents {

// "core-receipts.confirmationHasInvoices" when invoices bill lines of the confirmation.
[[nodiscard]] Status check_confirmation_without_invoices(database::Connection& connection,
                                                         const std::string& confirmation_id);

// For a valid order confirmation back in the books: its quote is live,
// issued and accepted, has no other valid confirmation and no invoices of
// its own. Cancelled confirmations and other documents pass.
[[nodiscard]] Status check_confirmation_consistency(database::Connection& connection, const Receipt& document,
                                                    const LiveReceiptLoader& live_receipt);

}  // namespace moraven::sales_documents
