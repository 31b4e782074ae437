#pragma once
// The settlement projection: from the current settlements of the state, the
// payment rows, the payment slices of every receipt, the settlements that
// contradict their receipts, and the advances final invoices consumed.
// Credit notes count against their invoice, advances against the final
// invoice that deducts them, cancellations against what was paid.

#include <span>

#include "records/receipt.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

// Pure: reads the receipts and the state's settlements, versions and merged
// partners, and fills the rest of the state.
void project_settlements(std::span<const records::Receipt> receipts, SettlementState& state,
                         const ReceiptReads& reads, const SamePartner& same_partner);

}  // namespace moraven::settlements
