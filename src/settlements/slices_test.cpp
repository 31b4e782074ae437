/*
 * Checks how a receipt is cut into slices by payments, discounts, financing and credit notes, and
 * at the end the helpers that subtract, reduce and scale receipt amounts. `taxed` builds receipts
 * with 19 percent VAT and `dated` builds entries with chosen ids, so row keys and order can be
 * checked. Sums of rounded parts are compared in whole cents through `cents_of`.
 */
#include "settlements/slices.hpp"

#include <gtest/gtest.h>

#include "settlements/receipt_amounts.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

// VAT is the difference to the gross, so net and VAT add up to it: 100 gives 84.03 and 15.97. A
// negative gross gives negative parts.
Receipt taxed(std::string id, double gross, std::string kind = "expense") {
  Receipt r = receipt(std::move(id), gross, std::move(kind));
  r.netAmount = std::round(gross / 1.19 * 100) / 100;
  r.vatAmount = std::round((gross - r.netAmount) * 100) / 100;
  r.deductibleVatAmount = r.kind == "expense" ? r.vatAmount : 0;
  r.vatRate = 19;
  return r;
}

// The caller picks the id because it becomes part of the row key and decides the order of entries
// on the same date.
Entry dated(std::string id, EntryKind kind, std::string date, std::int64_t cents) {
  return Entry{.id = std::move(id), .kind = kind, .date = std::move(date), .amountCents = cents};
}

// Rounds to the nearest cent, as a euro value times 100 can lie just beside the whole number and a
// plain cast would cut a cent off.
std::int64_t cents_of(double euros) { return std::llround(euros * 100); }

TEST(PaymentSlices, an_unpaid_receipt_is_one_open_slice_with_its_amounts) {
  const Receipt r = taxed("r", 119);
  const auto slices = payment_slices_of_receipt(r, {}, {});
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_EQ(slices[0].receipt.grossAmount, 119);
  EXPECT_EQ(slices[0].receipt.netAmount, 100);
  EXPECT_EQ(slices[0].receipt.vatAmount, 19);
  // An open slice is told by its missing payment date; the paid euros are empty too, not zero.
  EXPECT_FALSE(slices[0].paymentDate);
  EXPECT_FALSE(slices[0].paidAmountEur);
  EXPECT_EQ(slices[0].rowKey, "r");
}

TEST(PaymentSlices, two_payments_of_the_whole_add_up_exactly_and_leave_nothing_open) {
  Receipt r = taxed("r", 100);
  // Listed with the later payment first, so the result shows whether the entries were sorted.
  const std::vector<Entry> entries{dated("e2", EntryKind::payment, "2026-03-10", 7000),
                                   dated("e1", EntryKind::payment, "2026-03-01", 3000)};
  const auto slices = payment_slices_of_receipt(r, entries, {});
  ASSERT_EQ(slices.size(), 2u);
  // Cut in date order whatever the order of the settlement.
  EXPECT_EQ(slices[0].paymentDate, "2026-03-01");
  EXPECT_EQ(slices[0].rowKey, "r/e1");
  EXPECT_EQ(slices[0].paidAmountEur, 30.0);
  EXPECT_EQ(slices[1].paymentDate, "2026-03-10");
  EXPECT_EQ(cents_of(slices[0].receipt.grossAmount) + cents_of(slices[1].receipt.grossAmount), 10000);
  // 30 percent of the net 84.03 is 25.209, so the shares are rounded, and together they must still
  // give the net to the cent.
  EXPECT_EQ(cents_of(slices[0].receipt.netAmount) + cents_of(slices[1].receipt.netAmount), cents_of(r.netAmount));
  EXPECT_EQ(cents_of(slices[0].receipt.vatAmount) + cents_of(slices[1].receipt.vatAmount), cents_of(r.vatAmount));
}

TEST(PaymentSlices, a_part_payment_leaves_an_open_slice_of_the_rest) {
  const auto slices = payment_slices_of_receipt(taxed("r", 100), std::vector{dated("e", EntryKind::payment, "2026-03-01", 3000)}, {});
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].receipt.grossAmount, 30);
  EXPECT_EQ(slices[1].receipt.grossAmount, 70);
  EXPECT_FALSE(slices[1].paymentDate);
  // No entry belongs to the 70 euros still open, so the key is the receipt id without a suffix.
  EXPECT_EQ(slices[1].rowKey, "r");
}

TEST(PaymentSlices, a_discount_slice_carries_its_date_and_no_payment_date) {
  const std::vector<Entry> entries{dated("p", EntryKind::payment, "2026-03-01", 9700),
                                   dated("d", EntryKind::discount, "2026-03-01", 300)};
  const auto slices = payment_slices_of_receipt(taxed("r", 100), entries, {});
  ASSERT_EQ(slices.size(), 2u);
  // Both entries have the same date, where the id decides the order. Finding the slice by its key
  // keeps this test independent of that.
  const PaymentSlice& discount = slices[0].rowKey == "r/d" ? slices[0] : slices[1];
  EXPECT_EQ(discount.writeOffDate, "2026-03-01");
  EXPECT_FALSE(discount.paymentDate);
  // The receipt is in EUR, so a payment would carry paid euros here; a discount does not.
  EXPECT_FALSE(discount.paidAmountEur);
  EXPECT_EQ(discount.receipt.grossAmount, 3);
}

TEST(PaymentSlices, repayments_make_no_slice) {
  Settlement loan;
  // The financing of 11900 covers the whole gross. Were the repayment counted as well, 12900 would
  // be cut and a second slice would follow.
  const std::vector<Entry> entries{dated("f", EntryKind::financing, "2026-01-01", 11900),
                                   dated("r1", EntryKind::repayment, "2026-02-01", 1000)};
  const auto slices = payment_slices_of_receipt(taxed("r", 119), entries, {});
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_EQ(slices[0].rowKey, "r/f");
  // The flag marks repayments only; the financing entry itself does not set it.
  EXPECT_FALSE(slices[0].financingRepayment);
}

TEST(PaymentSlices, a_credit_note_dated_before_the_payment_reduces_the_invoice_first) {
  const Receipt invoice = taxed("invoice", 1000, "income");
  Receipt note = taxed("note", -200, "income");
  note.invoiceDate = "2026-02-15";
  // The deduction holds a pointer to `note`, which therefore has to live until the slices are
  // built.
  const std::vector<CreditNoteDeduction> deductions{{&note, -20000}};
  const auto slices =
      payment_slices_of_receipt(invoice, std::vector{dated("p", EntryKind::payment, "2026-03-01", 80000)}, deductions);
  // 100000 - 20000 leaves 80000, which the payment covers exactly, so no open slice remains.
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_EQ(slices[0].receipt.grossAmount, 800);
  // The net is 840.34 - 168.07 = 672.27 and the VAT 159.66 - 31.93 = 127.73, together the 800
  // paid.
  EXPECT_EQ(cents_of(slices[0].receipt.netAmount), cents_of(invoice.netAmount) + cents_of(note.netAmount));
  EXPECT_EQ(cents_of(slices[0].receipt.vatAmount), cents_of(invoice.vatAmount) + cents_of(note.vatAmount));
}

TEST(PaymentSlices, a_foreign_payment_without_euro_value_has_no_paid_euros) {
  Receipt r = taxed("r", 100);
  r.currency = "USD";
  // These cents are in the currency of the receipt, so they settle its 100 dollars in full without
  // saying anything about euros.
  Entry paid = dated("p", EntryKind::payment, "2026-03-01", 10000);
  auto slices = payment_slices_of_receipt(r, std::vector{paid}, {});
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_FALSE(slices[0].paidAmountEur);
  paid.eurAmountCents = 9100;
  slices = payment_slices_of_receipt(r, std::vector{paid}, {});
  // The euro value comes from the entry alone, 9100 cents as 91.0, with no exchange rate involved.
  EXPECT_EQ(slices[0].paidAmountEur, 91.0);
}

TEST(PaymentSlices, an_unpaid_receipt_of_zero_gross_with_amounts_counts_on_its_invoice_date) {
  Receipt r = receipt("zero", 0, "income");
  // The splits add up to 119 and -119, so the gross is zero while net and VAT are not.
  r.vatSplits = std::vector<records::VatSplit>{{19, 100, 19, std::nullopt}, {7, -119, 0, std::nullopt}};
  r.vatRate = 19;
  const auto slices = payment_slices_of_receipt(r, {}, {});
  ASSERT_EQ(slices.size(), 1u);
  // Without a payment to date it, the slice takes the invoice date and would otherwise stand open.
  EXPECT_EQ(slices[0].paymentDate, r.invoiceDate);
  EXPECT_EQ(slices[0].paidAmountEur, 0.0);
  EXPECT_EQ(slices[0].rowKey, "zero");
}

TEST(ReceiptAmounts, an_advance_taken_off_a_cancellation_leaves_the_rest) {
  Receipt cancellation = receipt("c", -1000, "income");
  const Receipt advance = receipt("a", 300, "income");
  subtract_receipt_amounts(cancellation, advance);
  // The advance brings the negative amount closer to zero: 1000 less 300 is 700, with the sign
  // kept. Plain subtraction would give -1300.
  EXPECT_EQ(cancellation.grossAmount, -700);
  EXPECT_EQ(cancellation.netAmount, -700);
}

TEST(ReceiptAmounts, the_unpaid_part_of_nothing_paid_is_the_receipt_and_of_all_paid_nothing) {
  const Receipt r = taxed("r", 119);
  // With nothing paid, the VAT has to come back unchanged along with the gross.
  const Receipt none_paid = unpaid_part_of_receipt(r, 0);
  EXPECT_EQ(none_paid.grossAmount, 119);
  EXPECT_EQ(none_paid.vatAmount, 19);
  // 11900 cents are the whole gross, so net and VAT must end at exactly zero with no rounding cent
  // left over.
  const Receipt all_paid = unpaid_part_of_receipt(r, 11900);
  EXPECT_EQ(all_paid.grossAmount, 0);
  EXPECT_EQ(all_paid.netAmount, 0);
  EXPECT_EQ(all_paid.vatAmount, 0);
}

TEST(ReceiptAmounts, a_receipt_scaled_to_half_its_amount_halves_its_parts) {
  Receipt r = taxed("r", 119);
  const Receipt half = receipt_scaled_to_amount(r, 5950);
  EXPECT_EQ(half.grossAmount, 59.5);
  // Only the sum of net and VAT is checked here, so a cent rounded from one to the other would
  // pass.
  EXPECT_EQ(cents_of(half.netAmount) + cents_of(half.vatAmount), 5950);
  // Half of the deductible 19 is 9.5, which a double holds exactly, so it can be compared
  // directly.
  EXPECT_EQ(half.deductibleVatAmount, 9.5);
}

}  // namespace
}  // namespace moraven::settlements
