/*
 * Derives the amounts of a receipt after part of it is paid, scaled, or reduced by another receipt
 * or credit note. Two functions return changed copies and two modify the receipt passed in. Euro
 * fields are converted to integer cents, calculated with saturating arithmetic and converted back.
 * The VAT splits are read before any amount is overwritten and written back at the end, so they
 * follow the same reduction as the totals.
 */
#include "settlements/receipt_amounts.hpp"

#include <vector>

#include "records/money.hpp"
#include "settlements/amounts.hpp"
#include "settlements/supersession.hpp"
#include "tax/cents.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::settlements {

namespace {

using records::Receipt;
using tax::VatSplitCents;

std::int64_t cents(double euros) { return tax::euro_cents(euros); }
double euros(std::int64_t value) { return static_cast<double>(value) / 100.0; }

// An empty list leaves the receipt's existing splits untouched rather than clearing them.
void replace_vat_split_parts(Receipt& receipt, const std::vector<VatSplitCents>& splits) {
  if (splits.empty()) return;
  std::vector<records::VatSplit> parts;
  parts.reserve(splits.size());
  for (const VatSplitCents& split : splits) parts.push_back(tax::to_vat_split(split));
  receipt.vatSplits = std::move(parts);
}

// value × direction for a direction of ±1.
std::int64_t directed(std::int64_t value, std::int64_t direction) {
  // Subtracting from 0 with saturation avoids the overflow that negating the smallest 64-bit value
  // would cause.
  return direction < 0 ? tax::sub_saturating(0, value) : value;
}

std::int64_t absolute(std::int64_t value) { return value < 0 ? tax::sub_saturating(0, value) : value; }

// A margin-scheme part is kept apart from an ordinary part of the same rate.
bool same_split(const VatSplitCents& a, const VatSplitCents& b) { return a.rate == b.rate && a.margin == b.margin; }

// Takes (net, vat) off the receipt's same split; an unmatched margin-scheme
// part is added negated when the receipt has margin-scheme parts itself.
void take_off_split(std::vector<VatSplitCents>& splits, const VatSplitCents& split, std::int64_t net,
                    std::int64_t vat, bool has_margin) {
  // Only the first matching split is reduced. Without a match, a split outside the margin scheme
  // changes nothing here.
  for (VatSplitCents& own : splits) {
    if (!same_split(own, split)) continue;
    own.netCents = tax::sub_saturating(own.netCents, net);
    own.vatCents = tax::sub_saturating(own.vatCents, vat);
    return;
  }
  if (has_margin && split.margin)
    splits.push_back({split.rate, tax::sub_saturating(0, net), tax::sub_saturating(0, vat), split.margin});
}

bool has_margin_split(const std::vector<VatSplitCents>& splits) {
  for (const VatSplitCents& split : splits)
    if (split.margin) return true;
  return false;
}

// |value| × numerator ÷ denominator, rounded to cents; 0 for a zero denominator.
std::int64_t scaled(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
  // The sign of `value` is dropped, so the result's sign comes from the ratio alone: -20000 with
  // -5000 of -20000 gives +5000, which the caller can subtract. The product is formed in double
  // because it could overflow 64-bit integers.
  if (denominator == 0) return 0;
  return records::round_to_cents(static_cast<double>(absolute(value)) * static_cast<double>(numerator) /
                                 static_cast<double>(denominator));
}

}  // namespace

Receipt unpaid_part_of_receipt(const Receipt& receipt, std::int64_t paid_cents) {
  Receipt copy = receipt;
  const std::int64_t whole = gross_cents(receipt);
  // Subtracts the paid share instead of prorating the remainder, so both parts add up to the
  // original cent for cent. With 119.00 gross, 59.50 paid and 100.00 net, the share is 50.00 and
  // 50.00 remains.
  auto rest = [&](std::int64_t value) {
    return tax::sub_saturating(value, records::prorate_cents(value, whole, 0, paid_cents));
  };
  copy.grossAmount = euros(tax::sub_saturating(whole, paid_cents));
  copy.netAmount = euros(rest(cents(receipt.netAmount)));
  copy.vatAmount = euros(rest(cents(receipt.vatAmount)));
  copy.deductibleVatAmount = euros(rest(cents(receipt.deductibleVatAmount)));
  if (receipt.vatAmountEur) copy.vatAmountEur = euros(rest(cents(*receipt.vatAmountEur)));
  std::vector<VatSplitCents> splits = tax::vat_splits_of(receipt);
  for (VatSplitCents& split : splits) {
    split.netCents = rest(split.netCents);
    split.vatCents = rest(split.vatCents);
  }
  replace_vat_split_parts(copy, splits);
  return copy;
}

Receipt receipt_scaled_to_amount(const Receipt& receipt, std::int64_t amount_cents) {
  Receipt copy = receipt;
  const std::int64_t whole = gross_cents(receipt);
  const std::vector<VatSplitCents> splits = split_payment_over_vat_splits(receipt, amount_cents);
  // Net and VAT are summed from the splits rather than prorated separately, so rounding cannot
  // make the totals differ from their parts.
  std::int64_t net = 0;
  std::int64_t vat = 0;
  for (const VatSplitCents& split : splits) {
    net = tax::add_saturating(net, split.netCents);
    vat = tax::add_saturating(vat, split.vatCents);
  }
  copy.grossAmount = euros(amount_cents);
  copy.netAmount = euros(net);
  copy.vatAmount = euros(vat);
  // The splits hold no deductible or EUR VAT, so these two are prorated by gross.
  copy.deductibleVatAmount = euros(records::prorate_cents(cents(receipt.deductibleVatAmount), whole, 0, amount_cents));
  if (receipt.vatAmountEur)
    copy.vatAmountEur = euros(records::prorate_cents(cents(*receipt.vatAmountEur), whole, 0, amount_cents));
  replace_vat_split_parts(copy, splits);
  return copy;
}

void subtract_receipt_amounts(Receipt& receipt, const Receipt& other) {
  // A negative receipt is reduced towards zero as well: -500.00 less 20.00 gives -50000 - (-2000)
  // = -48000 cents, or -480.00.
  const std::int64_t direction = receipt.grossAmount < 0 ? -1 : 1;
  auto minus = [&](double own, double taken) {
    return euros(tax::sub_saturating(cents(own), directed(cents(taken), direction)));
  };
  std::vector<VatSplitCents> splits = tax::vat_splits_of(receipt);
  receipt.grossAmount = minus(receipt.grossAmount, other.grossAmount);
  receipt.netAmount = minus(receipt.netAmount, other.netAmount);
  receipt.vatAmount = minus(receipt.vatAmount, other.vatAmount);
  receipt.deductibleVatAmount = minus(receipt.deductibleVatAmount, other.deductibleVatAmount);
  // A EUR amount survives only if both receipts have one; otherwise it would still include the VAT
  // just taken off.
  if (receipt.vatAmountEur && other.vatAmountEur) receipt.vatAmountEur = minus(*receipt.vatAmountEur, *other.vatAmountEur);
  else receipt.vatAmountEur.reset();
  const bool has_margin = has_margin_split(splits);
  for (const VatSplitCents& split : tax::vat_split_cents(other)) {
    // The other receipt's splits count by magnitude and take the direction of this receipt.
    take_off_split(splits, split, directed(absolute(split.netCents), direction),
                   directed(absolute(split.vatCents), direction), has_margin);
  }
  replace_vat_split_parts(receipt, splits);
}

void deduct_credit_note_part(Receipt& invoice, const Receipt& credit_note, std::int64_t part_cents) {
  const std::int64_t whole = gross_cents(credit_note);
  const std::int64_t vat_share = records::prorate_cents(cents(credit_note.vatAmount), whole, 0, part_cents);
  if (invoice.vatAmountEur) {
    const std::int64_t eur = cents(*invoice.vatAmountEur);
    const std::int64_t vat = cents(invoice.vatAmount);
    // Converts the share at the invoice's own ratio of EUR VAT to VAT, so this must run before
    // `vatAmount` changes. With 209.00 EUR for 190.00, a share of -19.00 becomes -20.90. An
    // invoice without VAT has no ratio, and its EUR amount stays as it is.
    const std::int64_t added =
        vat == 0 ? 0
                 : records::round_to_cents(static_cast<double>(vat_share) * static_cast<double>(eur) /
                                           static_cast<double>(vat));
    invoice.vatAmountEur = euros(tax::add_saturating(eur, added));
  }
  std::vector<VatSplitCents> splits = tax::vat_splits_of(invoice);
  invoice.grossAmount = euros(tax::add_saturating(cents(invoice.grossAmount), part_cents));
  invoice.netAmount = euros(tax::add_saturating(
      cents(invoice.netAmount), records::prorate_cents(cents(credit_note.netAmount), whole, 0, part_cents)));
  invoice.vatAmount = euros(tax::add_saturating(cents(invoice.vatAmount), vat_share));
  const bool has_margin = has_margin_split(splits);
  // `scaled` yields positive amounts when part and whole have the same sign, as `take_off_split`
  // subtracts what it is given.
  for (const VatSplitCents& split : tax::vat_split_cents(credit_note))
    take_off_split(splits, split, scaled(split.netCents, part_cents, whole), scaled(split.vatCents, part_cents, whole),
                   has_margin);
  replace_vat_split_parts(invoice, splits);
}

}  // namespace moraven::settlements
