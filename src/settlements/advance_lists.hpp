#pragma once
// What the payment dialog and the invoice editor list of a final invoice's
// advances: the paid advances it may still deduct, and every advance invoice
// of the customer with what may be deducted of it now.

#include <span>
#include <string_view>
#include <vector>

#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

// The references of the advances the final invoice may deduct besides
// those the dialog's draft lists, in receipt order.
[[nodiscard]] std::vector<records::AdvanceInvoiceRef> list_advance_candidates(
    std::span<const records::Receipt> receipts, const SettlementState& state, std::string_view final_invoice_id,
    const records::Settlement& draft, const SamePartner& same_partner);

// The advance invoices of the final invoice's customer, the final invoice
// possibly not saved yet; `deduction` only when it may be deducted now.
[[nodiscard]] std::vector<records::AdvanceDeduction> advances_of_invoice(std::span<const records::Receipt> receipts,
                                                                         const SettlementState& state,
                                                                         const records::Receipt& final_invoice,
                                                                         const SamePartner& same_partner);

}  // namespace moraven::settlements
