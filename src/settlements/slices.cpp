/*
 * Cuts a receipt into slices by moving along its gross amount in cents: each settling entry, in
 * date order, takes the next stretch, and what is left becomes an open slice. Credit notes reduce
 * the remainder on the way, before the first payment dated on or after them, so the shares depend
 * on the order of both. If that leaves net or VAT cents without any gross, the cutting starts over
 * with all credit notes taken off at the beginning.
 */
#include "settlements/slices.hpp"

#include <algorithm>

#include "settlements/amounts.hpp"
#include "settlements/receipt_amounts.hpp"
#include "tax/cents.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::settlements {

namespace {

using records::Entry;
using records::EntryKind;
using records::Receipt;

double euros(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Gives keys such as "r/e1"; the open rest is keyed by the receipt id alone and so stays apart.
std::string entry_key(const Receipt& receipt, const Entry& entry) { return receipt.id + "/" + entry.id; }

// The entries that settle part of the receipt, by date, ties by id.
std::vector<const Entry*> paying_entries(std::span<const Entry> entries) {
  // The pointers refer to the caller's entries, which must outlive the list. Repayments are left
  // out, as the financing entry itself already settles its part of the receipt.
  std::vector<const Entry*> paying;
  for (const Entry& entry : entries)
    if (entry.kind != EntryKind::repayment && entry.amountCents != 0) paying.push_back(&entry);
  std::sort(paying.begin(), paying.end(),
            [](const Entry* a, const Entry* b) { return std::tie(a->date, a->id) < std::tie(b->date, b->id); });
  return paying;
}

// Splits can cancel out in the gross and still hold amounts: 100 + 19 and -119 + 0 add up to zero.
bool splits_hold_amounts(const Receipt& receipt) {
  for (const tax::VatSplitCents& split : tax::vat_split_cents(receipt))
    if (split.netCents != 0 || split.vatCents != 0) return true;
  return false;
}

// What is left over after credit notes when the whole gross is gone, yet
// net or VAT cents remain: the rounding of the cut went astray.
bool rest_lost_its_gross(const Receipt& rest) {
  return gross_cents(rest) == 0 && (tax::euro_cents(rest.netAmount) != 0 || tax::euro_cents(rest.vatAmount) != 0 ||
                                    splits_hold_amounts(rest));
}

// `cut` counts from the start of the current `rest`, so the two change together: whenever `rest`
// is reduced, `cut` goes back to 0. The receipt and the deductions are only referred to and must
// outlive the cutting.
struct Cutting {
  const Receipt& receipt;
  std::span<const CreditNoteDeduction> deductions;
  Receipt rest;              // the part not cut yet
  std::int64_t cut = 0;      // cents cut from `rest` so far
  std::size_t applied = 0;   // credit notes applied
  std::vector<PaymentSlice> slices;

  // Without a date, all notes still waiting are applied. The loop stops at the first later note,
  // so the deductions have to come in date order; a note of the payment's own day still goes
  // first.
  void apply_credit_notes_until(const std::string* date) {
    while (applied < deductions.size() &&
           (date == nullptr || deductions[applied].creditNote->invoiceDate <= *date)) {
      // The paid part comes off before the deduction, so a credit note reduces only what is still
      // unpaid.
      rest = unpaid_part_of_receipt(rest, cut);
      cut = 0;
      deduct_credit_note_part(rest, *deductions[applied].creditNote, deductions[applied].cents);
      ++applied;
    }
  }

  void cut_payment(const Entry& entry) {
    apply_credit_notes_until(&entry.date);
    // With 3000 cut, a payment of 7000 covers the stretch from 3000 to 10000. Prorating between
    // two positions lets the rounded net and VAT of consecutive shares add up to the whole.
    const std::int64_t until = tax::add_saturating(cut, entry.amountCents);
    Receipt share = tax::prorate_receipt_for_payment(rest, cut, until);
    // Taken from the entry, so the gross of the slice is exactly the amount paid.
    share.grossAmount = euros(entry.amountCents);
    const bool in_euros = receipt.currency == "EUR";
    // A foreign payment without a euro amount leaves the paid euros empty, which is not the same
    // as zero.
    const bool paid_eur = in_euros || entry.eurAmountCents.has_value();
    std::optional<double> paid;
    if (in_euros) paid = euros(entry.amountCents);
    else if (entry.eurAmountCents) paid = euros(*entry.eurAmountCents);
    // No money moves with a discount, so it gets a write-off date but neither a payment date nor
    // paid euros.
    if (entry.kind == EntryKind::discount) {
      PaymentSlice slice{.receipt = std::move(share), .writeOffDate = entry.date, .rowKey = entry_key(receipt, entry)};
      slices.push_back(std::move(slice));
    } else {
      std::optional<double> own_eur_vat;
      // For such income the share's own euro VAT moves to `receiptEurVat`, and `vatAmountEur`
      // holds only what the entry states, or nothing.
      if (tax::income_needs_eur_vat_amount(receipt)) {
        own_eur_vat = share.vatAmountEur;
        share.vatAmountEur.reset();
        if (entry.vatEurCents) share.vatAmountEur = euros(*entry.vatEurCents);
      }
      PaymentSlice slice = payment_slice_from_entry(std::move(share), entry, paid_eur, paid);
      slice.receiptEurVat = own_eur_vat;
      slices.push_back(std::move(slice));
    }
    cut = until;
  }
};

}  // namespace

PaymentSlice payment_slice_from_entry(Receipt share, const Entry& entry, bool paid_eur,
                                      std::optional<double> paid_eur_amount) {
  PaymentSlice slice;
  // The key needs the id of the share, so it has to be built before the share is moved away.
  slice.rowKey = entry_key(share, entry);
  slice.receipt = std::move(share);
  if (paid_eur) slice.paidAmountEur = paid_eur_amount;
  slice.paymentDate = entry.date;
  slice.financingRepayment = entry.kind == EntryKind::repayment;
  return slice;
}

std::vector<PaymentSlice> payment_slices_of_receipt(const Receipt& receipt, std::span<const Entry> entries,
                                                    std::span<const CreditNoteDeduction> deductions) {
  Cutting cutting{.receipt = receipt, .deductions = deductions, .rest = receipt};
  for (const Entry* entry : paying_entries(entries)) cutting.cut_payment(*entry);
  // Picks up credit notes dated after the last payment, or all of them when nothing was paid.
  cutting.apply_credit_notes_until(nullptr);

  // The second run gets no deductions and therefore cannot come back here, so it goes one level
  // deep at most.
  if (!deductions.empty() && rest_lost_its_gross(unpaid_part_of_receipt(cutting.rest, cutting.cut))) {
    Receipt reduced = receipt;
    for (const CreditNoteDeduction& deduction : deductions)
      deduct_credit_note_part(reduced, *deduction.creditNote, deduction.cents);
    return payment_slices_of_receipt(reduced, entries, {});
  }

  const Receipt& rest = cutting.rest;
  const std::int64_t whole = gross_cents(rest);
  std::vector<PaymentSlice>& slices = cutting.slices;
  // Nothing is left to pay, but net or VAT must still be counted, so the slice stands as paid with
  // 0.0 on the invoice date.
  if (cutting.cut == 0 && whole == 0 && slices.empty() && receipt.currency == "EUR" && splits_hold_amounts(rest)) {
    slices.push_back(PaymentSlice{.receipt = tax::light_copy_of_receipt(rest),
                                  .paidAmountEur = 0.0,
                                  .paymentDate = receipt.invoiceDate,
                                  .rowKey = receipt.id});
  } else if (cutting.cut != whole || slices.empty()) {
    // Also reached when there is no slice yet, so the result is never empty. An overpayment gives
    // a negative open gross: 10000 less 12000 is -20.00.
    Receipt open = tax::prorate_receipt_for_payment(rest, cutting.cut, whole);
    open.grossAmount = euros(tax::sub_saturating(whole, cutting.cut));
    slices.push_back(PaymentSlice{.receipt = std::move(open), .rowKey = receipt.id});
  }
  return slices;
}

}  // namespace moraven::settlements
