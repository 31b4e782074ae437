#include "settlements/state.hpp"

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
      if (receipt_ids.contains(receipt_id)) return conflict.message;
      auto found = state.settlements.find(receipt_id);
      if (found == state.settlements.end()) continue;
      for (const std::string& advance : found->second.advances)
        if (receipt_ids.contains(advance)) return conflict.message;
    }
  }
  return std::nullopt;
}

const ReceiptPaymentSummary* payment_summary_for(const SettlementState& state, std::string_view receipt_id) {
  for (const ReceiptPaymentSummary& row : state.paymentSummaries)
    if (row.receiptId == receipt_id) return &row;
  return nullptr;
}

}  // namespace moraven::settlements
