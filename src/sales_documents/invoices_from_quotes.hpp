#pragma once
// An invoice made from a quote bills at most what its source still offers,
// line by line, and follows the quote's valid order confirmation when there
// is one.

#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/payment_views.hpp"
#include "sales_documents/billed_quantities.hpp"
#include "sales_documents/follow_ups.hpp"

namespace moraven::sales_documents {

// For an invoice that follows a document: the source is live and a quote,
// order confirmation or delivery note; a confirmation is not cancelled; the
// source is the quote's billing source; and no line bills more than the
// source line's quantity less what other invoices bill of it, counted in
// exact millionths. Other documents pass.
[[nodiscard]] Status check_invoice_from_source(database::Connection& connection, const Receipt& invoice,
                                               const LiveReceiptLoader& live_receipt);

// What the invoices of a quote are made from and how much of each of its
// lines is billed already: the answer of `quote_billing_basis`.
[[nodiscard]] Result<records::QuoteBillingBasis> quote_billing_basis_of(database::Connection& connection,
                                                                        const std::string& quote_id,
                                                                        const LiveReceiptLoader& live_receipt);
// Each line of the source with a text id: its quantity and what is billed of it.
records::QuoteBillingBasis billing_basis(const Receipt& source, const BilledLines& billed);

}  // namespace moraven::sales_documents
