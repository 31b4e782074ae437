#pragma once
// Copies of receipts with changed amounts: what is left after a payment,
// a receipt scaled to an amount, one receipt taken off another, and an
// invoice reduced by a part of its credit note. Every amount becomes cents
// first and goes back as cents ÷ 100.

#include <cstdint>

#include "records/receipt.hpp"

namespace moraven::settlements {

// The part of the receipt that `paid_cents` of its gross do not cover.
[[nodiscard]] records::Receipt unpaid_part_of_receipt(const records::Receipt& receipt, std::int64_t paid_cents);

// The receipt scaled to a gross of `amount_cents`.
[[nodiscard]] records::Receipt receipt_scaled_to_amount(const records::Receipt& receipt, std::int64_t amount_cents);

// Takes `other` off `receipt` in the direction of its sign, so that a
// negative receipt shrinks towards zero.
void subtract_receipt_amounts(records::Receipt& receipt, const records::Receipt& other);

// Reduces the invoice by the part `part_cents` (negative) of the credit note.
void deduct_credit_note_part(records::Receipt& invoice, const records::Receipt& credit_note, std::int64_t part_cents);

}  // namespace moraven::settlements
