#pragma once
// Payment slices: a receipt cut into one share per payment entry, in the
// order of the payments, plus the share still open. Cash-basis books,
// VAT figures and exports read these shares instead of the receipts.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::settlements {

using PaymentSlice = tax::SettledReceipt;

// A credit note with the part of it (negative cents) that reduces its invoice.
struct CreditNoteDeduction {
  const records::Receipt* creditNote = nullptr;
  std::int64_t cents = 0;
};

// The share as paid by the entry: the paid euros when `paid_eur` is set.
[[nodiscard]] PaymentSlice payment_slice_from_entry(records::Receipt share, const records::Entry& entry, bool paid_eur,
                                                    std::optional<double> paid_eur_amount);

// The slices of one receipt from its payment entries (none for a receipt
// whose payments are not evaluated) and, for an invoice, the credit notes
// that reduce it in their order.
[[nodiscard]] std::vector<PaymentSlice> payment_slices_of_receipt(const records::Receipt& receipt,
                                                                  std::span<const records::Entry> entries,
                                                                  std::span<const CreditNoteDeduction> deductions);

}  // namespace moraven::settlements
