#pragma once
// The payment rows of the settlement state: which settlements contradict
// their receipts, and per receipt what was paid, what is open, when it was
// paid in full and whether one plain payment settles it.

#include <span>

#include "records/receipt.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

// Adds the "core-receipts.paymentsContradictory" conflict (when any) and one
// row per receipt with a payment history or that is an issued cancellation.
void project_payment_rows(std::span<const records::Receipt> receipts, SettlementState& state,
                          const ReceiptReads& reads);

}  // namespace moraven::settlements
