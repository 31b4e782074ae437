#pragma once
// Ordering each receipt's payment events along their parent links: the one
// head of a history is its current settlement; several heads or a missing
// parent become a conflict the user settles, a cycle stops everything.

#include <span>

#include "core/result.hpp"
#include "records/variants.hpp"
#include "settlements/state.hpp"

namespace moraven::settlements {

// Fills the conflicts, settlements and versions of the state; fails with
// "core-receipts.paymentHistoryCycle" when any receipt's history has a cycle.
[[nodiscard]] Status order_payment_history(std::span<const records::PaymentEvent> events, SettlementState& state);

// A conflict of the given receipts with the text of `key` in the interface
// language and in German.
[[nodiscard]] PaymentConflict payment_conflict(std::vector<std::string> receipt_ids, std::string_view key);

// Whether any payment event of the receipt, not only its latest, holds a
// settlement entry dated from `from` through `to` (ISO dates compared as text).
bool has_dated_item_in_range(std::span<const records::PaymentEvent> events, std::string_view receipt_id,
                             std::string_view from, std::string_view to);

}  // namespace moraven::settlements
