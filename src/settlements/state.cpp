/*
 * Read-only queries over a replayed settlement state: which receipts payments bind, which conflict
 * touches a receipt, and which rows to publish. Each works from the state passed in and changes
 * nothing. Published parts are copies, while a single summary row is handed out as a pointer into
 * the state.
 */
#include "settlements/state.hpp"

#include <string_view>
#include <unordered_set>

namespace moraven::settlements {

std::set<std::string> receipts_with_payments(const SettlementState& state) {
  std::set<std::string> bound;
  for (const auto& [receipt_id, settlement] : state.settlements) {
    bound.insert(receipt_id);
    bound.insert(settlement.advances.begin(), settlement.advances.end());
  }
  for (const PaymentConflict& conflict : state.conflicts)
    bound.insert(conflict.receiptIds.begin(), conflict.receiptIds.end());
  return bound;
}

std::optional<std::string> conflict_message_for(const SettlementState& state,
                                                const std::set<std::string>& receipt_ids) {
  for (const PaymentConflict& conflict : state.conflicts) {
    for (const std::string& receipt_id : conflict.receiptIds) {
      // A direct hit is tested before advances. With a conflict on A whose settlement lists B,
      // asking for B returns that conflict's message.
      if (receipt_ids.contains(receipt_id)) return conflict.message;
      auto found = state.settlements.find(receipt_id);
      if (found == state.settlements.end()) continue;
      for (const std::string& advance : found->second.advances)
        if (receipt_ids.contains(advance)) return conflict.message;
    }
  }
  return std::nullopt;
}

ReceiptSettlements receipt_settlements(const SettlementState& state) {
  // Positional: the order must match the fields of ReceiptSettlements.
  return {state.paymentSummaries, state.settlements, state.versions};
}

ReceiptSettlements receipt_settlements_of(const SettlementState& state, const std::set<std::string>& receipt_ids) {
  ReceiptSettlements published;
  // A few ids against every row of the workspace: hashing beats the ordered set.
  const std::unordered_set<std::string_view> wanted(receipt_ids.begin(), receipt_ids.end());
  // Rows keep the state's order, not that of the ids. The views in `wanted` borrow from
  // `receipt_ids`, which outlives them.
  for (const ReceiptPaymentSummary& row : state.paymentSummaries)
    if (wanted.contains(row.receiptId)) published.receiptPayments.push_back(row);
  for (const std::string& id : receipt_ids) {
    // An id may have versions but no settlement, so each map is checked separately.
    if (auto settled = state.settlements.find(id); settled != state.settlements.end())
      published.settlements.insert(*settled);
    if (auto heads = state.versions.find(id); heads != state.versions.end())
      published.settlementVersions.insert(*heads);
  }
  return published;
}

// The pointer is valid only while `state.paymentSummaries` lives unchanged.
const ReceiptPaymentSummary* payment_summary_for(const SettlementState& state, std::string_view receipt_id) {
  for (const ReceiptPaymentSummary& row : state.paymentSummaries)
    if (row.receiptId == receipt_id) return &row;
  return nullptr;
}

}  // namespace moraven::settlements
