#pragma once
// The list view of one receipt: its payment state and payment figures from
// the receipt snapshot, when its invoice went out, and the receipt made
// lighter for the list.

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "listing/snapshot.hpp"
#include "records/listing.hpp"
#include "records/receipt.hpp"

namespace moraven::listing {

// `today` as YYYY-MM-DD. The row's due date is the effective one.
records::ReceiptListRow build_receipt_view(records::Receipt receipt, const ReceiptSnapshot& snapshot,
                                           std::string_view today);

// The list views of all live receipts, newest first, untrimmed: what the
// exports read.
[[nodiscard]] Result<std::vector<records::ReceiptListRow>> load_listing_receipts(
    database::Connection& connection, const ReceiptSnapshot& snapshot, std::string_view today);

// Quotes, order confirmations and delivery notes lose their extracted text
// and logo; other receipts their extracted text, filed path and the invoice
// data that no reminder needs.
void trim_receipt_for_listing(records::ReceiptListRow& view);

// Removes "logoDataUrl" and "logoFile" from the invoice data's profile.
void strip_invoice_logo_fields(records::Receipt& receipt);

}  // namespace moraven::listing
