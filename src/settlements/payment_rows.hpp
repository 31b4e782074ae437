#pragma once
// The payment rows of the settlement state: which settlements contradict
// their receipts, and per receipt what was paid, what is open, when it was
// paid in full and whether one plain payment settles it.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

using ReceiptIndex = std::unordered_map<std::string_view, const records::Receipt*>;

// What the contradiction check learns of each settlement.
struct Totals {
  std::int64_t paid = 0;      // payments, payouts and discounts
  std::int64_t discount = 0;  // discounts alone
};

// The receipts whose settlements contradict them or each other; `totals`
// gets the paid and discount totals of every settlement.
[[nodiscard]] std::set<std::string> contradicting_settlements(const SettlementState& state, const ReceiptIndex& index,
                                                              const ReceiptReads& reads,
                                                              std::map<std::string, Totals>& totals);

// Payments, payouts and discounts with an amount, by date and id.
[[nodiscard]] std::vector<const records::Entry*> payment_entries(const records::Settlement& settlement);

// The row of a receipt expected at `expected` cents.
[[nodiscard]] ReceiptPaymentSummary payment_row(const records::Receipt& receipt, const records::Settlement& settlement,
                                                std::int64_t expected, bool conflicted, const SettlementState& state);

// A final invoice's advances count as its payments.
void add_advances_as_payments(ReceiptPaymentSummary& row, const records::Receipt& invoice,
                              const records::Settlement& settlement, const ReceiptIndex& index,
                              const std::map<std::string, std::size_t>& row_of,
                              const std::vector<ReceiptPaymentSummary>& rows);

}  // namespace moraven::settlements
