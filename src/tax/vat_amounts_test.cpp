/*
 * Checks the VAT figures of receipts and payments against amounts worked out by hand. A test
 * builds a receipt with `receipt_of` or from invoice lines given as JSON, sets the fields that
 * matter and compares cents, so expected values are exact integers. Functions that judge a payment
 * take a `SettledReceipt`, built by `settled` with or without a date. Several tests change one
 * receipt step by step and check again after each step, so the order of their statements is part
 * of the case. An empty optional stands for a figure that cannot be known, which is different from
 * a figure of 0.
 */
#include "tax/vat_amounts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <numeric>

#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using testing::json;
using testing::receipt_of;
using testing::settled;

// The gross is set apart from the lines and need not match their total, which lets a test choose
// its sign or size freely.
Receipt invoice_with_lines(std::string_view lines, double gross = 119) {
  Receipt receipt = receipt_of("income", gross);
  // Doubled braces are literal braces to fmt. The lines go in as an argument, so the braces of
  // their own JSON are not read as format fields.
  receipt.invoiceData = json(fmt::format(R"({{"lines":{}}})", lines));
  return receipt;
}

// Lines are grouped by the numeric rate, in order of first appearance: 19 and 19.0 are the same
// rate, so 100.00 + 10.00 gives 110.00 net and 20.90 VAT, ahead of 2 × 50.00 at 7 %.
TEST(VatSplitsOf, derive_one_split_per_rate_from_invoice_lines) {
  Receipt receipt = invoice_with_lines(
      R"([{"unitPrice":100,"quantity":1,"vatRate":19},{"unitPrice":50,"quantity":2,"vatRate":7},{"unitPrice":10,"quantity":1,"vatRate":19.0}])");
  EXPECT_EQ(vat_splits_of(receipt),
            (std::vector<VatSplitCents>{{19, 11000, 2090, std::nullopt}, {7, 10000, 700, std::nullopt}}));
}

// One rate gives an empty list, while `vat_split_cents` still returns one entry made from the
// receipt's own amounts.
TEST(VatSplitsOf, give_nothing_for_a_single_rate_or_another_tax_case) {
  Receipt single = invoice_with_lines(R"([{"unitPrice":100,"quantity":1,"vatRate":19}])");
  EXPECT_TRUE(vat_splits_of(single).empty());
  EXPECT_EQ(vat_split_cents(single).size(), 1u);
  // The tax case outranks stored splits: an exempt receipt yields none even though it carries two.
  Receipt exempt = receipt_of("income", 100);
  exempt.taxCase = "tax-exempt";
  exempt.vatSplits = std::vector<records::VatSplit>{{19, 10, 1.9, std::nullopt}, {7, 10, 0.7, std::nullopt}};
  EXPECT_TRUE(vat_splits_of(exempt).empty());
  // A line without a rate counts as rate 0 and forms a split of its own, so this invoice has two
  // rates.
  Receipt no_rate =
      invoice_with_lines(R"([{"unitPrice":100,"quantity":1,"vatRate":19},{"unitPrice":5,"quantity":1}])");
  EXPECT_EQ(vat_splits_of(no_rate)[1].rate, 0);
}

// The margin is a gross amount with 19 % VAT inside it. A purchase price of 0 makes the whole
// 1190.00 margin: 1190 ÷ 1.19 = 1000.00 net and 190.00 VAT, and no rest is left over.
TEST(VatSplitsOf, separate_the_taxed_margin_of_margin_scheme_lines) {
  Receipt receipt =
      invoice_with_lines(R"([{"unitPrice":1190,"quantity":1,"margin":{"purchasePrice":0}}])", 1190);
  EXPECT_EQ(vat_splits_of(receipt),
            (std::vector<VatSplitCents>{{19, 100000, 19000, records::MarginPart::taxed}}));
  // Sold for 1000.00 and bought for 600.00, the item has a margin of 400.00, and the other 600.00
  // becomes an untaxed rest at rate 0.
  Receipt partly =
      invoice_with_lines(R"([{"unitPrice":1000,"quantity":1,"margin":{"purchasePrice":600}}])", 1000);
  std::vector<VatSplitCents> splits = vat_splits_of(partly);
  ASSERT_EQ(splits.size(), 2u);
  // Net and VAT are compared as a sum because 400 ÷ 1.19 does not come out in whole cents; what
  // must hold is that the two parts make up the margin.
  EXPECT_EQ(splits[0].netCents + splits[0].vatCents, 40000);
  EXPECT_EQ(splits[1], (VatSplitCents{0, 60000, 0, records::MarginPart::rest}));
}

// The lines are positive and come to 119.00 + 107.00 = 226.00; the negative gross of the receipt
// turns the sign of the net and VAT of the splits.
TEST(VatSplitsOf, carry_the_sign_of_a_negative_gross) {
  Receipt credit = invoice_with_lines(
      R"([{"unitPrice":100,"quantity":1,"vatRate":19},{"unitPrice":100,"quantity":1,"vatRate":7}])", -226);
  std::vector<VatSplitCents> splits = vat_splits_of(credit);
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_EQ(splits[0].netCents, -10000);
  EXPECT_EQ(splits[0].vatCents, -1900);
}

// Variant 0 expects the net less the purchase price, never below 0. The figures for variant 1 fit
// a proportional share: 300 × (1000 − 600) ÷ 1000 = 120.00. Those for variant 2 fit the net capped
// at the full margin of 400.00: 200 stays 200, and 600 becomes 400.
TEST(MarginOfSale, follows_the_document_variant) {
  struct Case {
    double net;
    std::string_view margin;
    std::uint8_t variant;
    std::int64_t cents;
  };
  for (const Case& c :
       {Case{500, R"({"purchasePrice":600})", 0, 0}, Case{500, R"({"purchasePrice":300})", 0, 20000},
        Case{300, R"({"purchasePrice":600,"salePrice":1000})", 1, 12000},
        Case{200, R"({"purchasePrice":600,"salePrice":1000})", 2, 20000},
        Case{600, R"({"purchasePrice":600,"salePrice":1000})", 2, 40000},
        Case{-5, R"({"purchasePrice":0})", 0, 0}}) {
    EXPECT_EQ(margin_of_sale(c.net, json(c.margin), c.variant), c.cents) << c.net << " " << c.margin;
  }
}

TEST(LineNetTotal, holds_the_discount_to_its_range) {
  EXPECT_DOUBLE_EQ(line_net_total(json(R"({"quantity":3,"unitPrice":19.99,"discountPercent":150})")), 0);
  EXPECT_DOUBLE_EQ(line_net_total(json(R"({"quantity":3,"unitPrice":19.99,"discountPercent":-5})")), 59.97);
  EXPECT_DOUBLE_EQ(line_net_total(json(R"({"quantity":3})")), 0);
}

// 100.00 at 19 % should carry 19.00. A VAT of 19.02 is 2 cents off and passes, 19.03 is 3 cents
// off and is listed, 18.01 is 99 cents off and just short of deviating, 20.00 is a full euro off.
// The second split is exact, so the first alone decides.
TEST(VatSplitRows, flag_three_cents_and_deviate_from_a_euro) {
  struct Case {
    double vat;
    bool row;
    bool deviates;
  };
  for (const Case& c : {Case{19.03, true, false}, Case{19.02, false, false}, Case{20.00, true, true},
                        Case{18.01, true, false}}) {
    Receipt receipt = receipt_of("expense", 0);
    receipt.vatSplits =
        std::vector<records::VatSplit>{{19, 100, c.vat, std::nullopt}, {7, 10, 0.7, std::nullopt}};
    EXPECT_EQ(vat_split_rows(receipt).size(), c.row ? 1u : 0u) << c.vat;
    EXPECT_EQ(vat_splits_deviate(receipt), c.deviates) << c.vat;
  }
}

// Rounding each payment's share on its own would break this: 87.39 at 33.33 %, 33.33 % and 33.34 %
// rounds to 29.13 + 29.13 + 29.14 = 87.40, a cent too much. The function therefore takes
// cumulative ranges, here 0 to 3333, 3333 to 6666 and 6666 to 10000, and the parts must meet the
// receipt's totals to the cent.
TEST(ProrateReceiptForPayment, parts_of_all_payments_add_up_to_the_receipt) {
  Receipt receipt = receipt_of("expense", 100.00);
  receipt.netAmount = 87.39;
  receipt.vatAmount = 12.61;
  receipt.deductibleVatAmount = 12.61;
  receipt.vatSplits =
      std::vector<records::VatSplit>{{19, 42.02, 7.98, std::nullopt}, {7, 45.37, 4.63, std::nullopt}};
  receipt.extractedText = "long text";
  std::int64_t net = 0, vat = 0, deductible = 0;
  std::vector<std::int64_t> split_net(2), split_vat(2);
  std::int64_t paid = 0;
  for (std::int64_t payment : {3333, 3333, 3334}) {
    Receipt part = prorate_receipt_for_payment(receipt, paid, paid + payment);
    // Moved on after the call, so that each range starts where the one before it ended; a gap or
    // an overlap would spoil the sums.
    paid += payment;
    EXPECT_FALSE(part.extractedText.has_value());
    // A part keeps the gross of the whole receipt; net, VAT, deductible VAT and splits are what
    // shrink to the payment's share.
    EXPECT_EQ(part.grossAmount, 100.00);
    net += euro_cents(part.netAmount);
    vat += euro_cents(part.vatAmount);
    deductible += euro_cents(part.deductibleVatAmount);
    for (std::size_t i = 0; i < 2; ++i) {
      split_net[i] += euro_cents((*part.vatSplits)[i].netAmount);
      split_vat[i] += euro_cents((*part.vatSplits)[i].vatAmount);
    }
  }
  EXPECT_EQ(net, 8739);
  EXPECT_EQ(vat, 1261);
  EXPECT_EQ(deductible, 1261);
  EXPECT_EQ(split_net, (std::vector<std::int64_t>{4202, 4537}));
  EXPECT_EQ(split_vat, (std::vector<std::int64_t>{798, 463}));
}

// The range covers the full 119.00, so the missing logo comes from the copying and not from a
// partial payment. The second check guards the source receipt, which must keep its logo.
TEST(ProrateReceiptForPayment, drops_the_logo_of_the_copied_profile) {
  Receipt receipt = invoice_with_lines("[]");
  receipt.invoiceData = json(R"({"profile":{"logoDataUrl":"data:...","name":"Me"}})");
  Receipt part = prorate_receipt_for_payment(receipt, 0, 11900);
  EXPECT_EQ(*part.invoiceData, json(R"({"profile":{"name":"Me"}})"));
  EXPECT_EQ(*receipt.invoiceData, json(R"({"profile":{"logoDataUrl":"data:...","name":"Me"}})"));
}

// The breakfast of 11.90 at 19 % is 10.00 net and 1.90 VAT. Taken out of the 19 % split, it leaves
// 23.53 − 10.00 = 13.53 net and 4.47 − 1.90 = 2.57 VAT.
TEST(SplitAmountsOverVatRates, spread_totals_and_take_the_breakfast_out_of_its_rate) {
  Receipt hotel = receipt_of("expense", 135.0);
  hotel.vatSplits =
      std::vector<records::VatSplit>{{7, 100, 7, std::nullopt}, {19, 23.53, 4.47, std::nullopt}};
  hotel.breakfast = records::Breakfast{11.90, 19};
  // 28.00 at 19 % less the breakfast of 11.90 weighs 16.10; a gross equal to the weights is kept as it is.
  std::vector<RateShare> apart = split_amounts_over_vat_rates(hotel, 12310, {11353, 957, 957}, true);
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].grossCents, 10700);
  EXPECT_EQ(apart[1].grossCents, 1610);
  EXPECT_EQ(apart[1].netCents, 1353);
  EXPECT_EQ(apart[1].vatCents, 257);
  // This gross exceeds the weights of 12310, so the amounts are scaled and rounded. What matters
  // is that each column still adds up to the total passed in.
  apart = split_amounts_over_vat_rates(hotel, 13500, {12353, 1147, 1147}, true);
  std::int64_t gross = 0, net = 0, vat = 0, deductible = 0;
  for (const RateShare& share : apart) {
    gross += share.grossCents;
    net += share.netCents;
    vat += share.vatCents;
    deductible += share.deductibleVatCents;
  }
  EXPECT_EQ(gross, 13500);
  EXPECT_EQ(net, 12353);
  EXPECT_EQ(vat, 1147);
  EXPECT_EQ(deductible, 1147);
  std::vector<RateShare> together = split_amounts_over_vat_rates(hotel, 13500, {12353, 1147, 957}, false);
  ASSERT_EQ(together.size(), 2u);
  EXPECT_EQ(together[0].grossCents, 10700);
  EXPECT_EQ(together[1].grossCents, 2800);
  EXPECT_EQ(together[0].deductibleVatCents + together[1].deductibleVatCents, 957);
  EXPECT_EQ(together[1].deductibleVatCents, 257);  // the breakfast's 190 cents of VAT weigh nothing
}

// The rate comes from the payment: 110.00 EUR for 100.00 USD is a factor of 1.1. VAT is 15.97 ×
// 1.1 = 17.57, and the net is 92.43, which together make the 110.00 paid.
TEST(EurAmountsForPayment, scale_a_foreign_receipt_by_the_paid_euros) {
  Receipt usd = receipt_of("expense", 100.00);
  usd.currency = "USD";
  usd.netAmount = 84.03;
  usd.vatAmount = 15.97;
  usd.deductibleVatAmount = 0;
  EXPECT_EQ(eur_amounts_for_payment(usd, std::nullopt), std::nullopt);
  EXPECT_EQ(eur_amounts_for_payment(usd, 110.00), (EurAmounts{9243, 1757, 0}));
  usd.deductibleVatAmount = 15.97;
  EXPECT_EQ(eur_amounts_for_payment(usd, 110.00), std::nullopt);  // the EUR VAT must be known
  // A stated EUR VAT replaces the scaled one, and the net is what remains: 110.00 − 17.50 = 92.50.
  // The VAT was fully deductible, so all 17.50 stays deductible.
  usd.vatAmountEur = 17.50;
  EXPECT_EQ(eur_amounts_for_payment(usd, 110.00), (EurAmounts{9250, 1750, 1750}));
  // Under reverse charge the payment contains no VAT, so the whole 110.00 is net.
  usd.taxCase = "reverse-charge";
  EXPECT_EQ(eur_amounts_for_payment(usd, 110.00)->netCents, 11000);
}

// A euro receipt needs no paid amount, because its own figures are already in euros.
TEST(EurAmountsForPayment, take_euro_receipts_as_they_are) {
  Receipt eur = receipt_of("expense", 119);
  eur.netAmount = 100;
  eur.vatAmount = 19;
  eur.deductibleVatAmount = 19;
  EXPECT_EQ(eur_amounts_for_payment(eur, std::nullopt), (EurAmounts{10000, 1900, 1900}));
  EXPECT_EQ(deductible_vat_eur_cents(eur), 1900);
}

// Half of the VAT is deductible, 5 of 10, so half of the 11.00 EUR counts: 5.50. Without the EUR
// VAT there is no answer.
TEST(DeductibleVatEurCents, scale_the_eur_vat_by_the_deductible_share) {
  Receipt chf = receipt_of("expense", 100);
  chf.currency = "CHF";
  chf.vatAmount = 10;
  chf.deductibleVatAmount = 5;
  EXPECT_EQ(deductible_vat_eur_cents(chf), std::nullopt);
  chf.vatAmountEur = 11;
  EXPECT_EQ(deductible_vat_eur_cents(chf), 550);
  // A VAT of 0 must give 0 and not a division by zero, although an EUR VAT is still set.
  chf.vatAmount = 0;
  EXPECT_EQ(deductible_vat_eur_cents(chf), 0);
}

// 30 % of the 1000 cents of VAT would be 300, but 1000 − 699 = 301 were not deductible. Within
// that one cent the non-deductible VAT wins, and the net follows as 3570 − 301 = 3269.
TEST(PrivateShareOfPayment, takes_the_non_deductible_vat_one_cent_apart) {
  Receipt phone = receipt_of("expense", 119);
  phone.privatePercent = 30;
  std::optional<PrivateShare> share = private_share_of_payment(phone, 11900, {10000, 1000, 699}, false, 0);
  ASSERT_TRUE(share.has_value());
  EXPECT_EQ(share->vatCents, 301);
  EXPECT_EQ(share->grossCents, 3570);
  EXPECT_EQ(share->netCents, 3269);
  phone.privatePercent = 0;
  EXPECT_EQ(private_share_of_payment(phone, 11900, {10000, 1000, 699}, false, 0), std::nullopt);
}

TEST(PrivateShareOfPayment, ignores_a_breakfast_of_nothing) {
  Receipt hotel = receipt_of("expense", 100);
  hotel.breakfast = records::Breakfast{0, 19};
  hotel.privatePercent = 50;
  std::optional<PrivateShare> share = private_share_of_payment(hotel, 10000, {8403, 1597, 1597}, false, 0);
  ASSERT_TRUE(share.has_value());
  EXPECT_EQ(share->grossCents, 5000);
  hotel.breakfast = records::Breakfast{11.90, 19};
  share = private_share_of_payment(hotel, 10000, {8403, 1597, 1597}, false, 0);
  ASSERT_TRUE(share.has_value());
  EXPECT_EQ(share->vatCents, 0);  // no non-deductible VAT to take
  EXPECT_EQ(share->netCents, 1000);
}

// The checks build on each other: nothing is reported without a payment date, then the lack of a
// paid EUR amount comes before the lack of the EUR VAT. With a VAT of 0 there is nothing left to
// ask for.
TEST(VatReportingClass, names_what_a_paid_part_lacks) {
  Receipt unassigned = receipt_of("expense", 10);
  unassigned.taxCase = "unassigned";
  EXPECT_EQ(vat_reporting_class(settled(unassigned)), std::nullopt);
  EXPECT_EQ(vat_reporting_class(settled(unassigned, "2025-01-01")), TaxAttention::unassigned_tax_case);
  Receipt usd = receipt_of("income", 10);
  usd.currency = "USD";
  EXPECT_EQ(vat_reporting_class(settled(usd, "2025-01-01")), TaxAttention::foreign_currency_tax_review);
  SettledReceipt paid = settled(usd, "2025-01-01");
  paid.paidAmountEur = 9.5;
  EXPECT_EQ(vat_reporting_class(paid), TaxAttention::missing_eur_vat);
  usd.vatAmount = 0;
  paid.receipt = usd;
  EXPECT_EQ(vat_reporting_class(paid), std::nullopt);
}

// Input VAT comes off first, 119.00 − 19.00 = 100.00. The private 10 % is taken from the gross,
// 11.90, which leaves 88.10 for the business.
TEST(PaymentPartFigures, subtract_input_vat_and_the_private_share) {
  Receipt car = receipt_of("expense", 119);
  car.netAmount = 100;
  car.vatAmount = 19;
  car.deductibleVatAmount = 19;
  car.privatePercent = 10;
  SettledReceipt part = settled(car, "2025-02-01");
  EXPECT_EQ(gross_eur(part), 119);
  EXPECT_EQ(gross_less_input_vat_eur_cents(part), 10000);
  EXPECT_EQ(private_share_eur_cents(part), 1190);
  EXPECT_EQ(business_share_eur_cents(part), 8810);
  EXPECT_EQ(net_eur_cents(part), 10000);
  // No input VAT is subtracted under reverse charge, so the full gross remains.
  part.receipt.taxCase = "reverse-charge";
  EXPECT_EQ(gross_less_input_vat_eur_cents(part), 11900);
}

TEST(PaymentPartFigures, eur_amounts_with_their_base_are_kept_once_worked_out) {
  Receipt car = receipt_of("expense", 119);
  car.netAmount = 100;
  car.vatAmount = 19;
  car.deductibleVatAmount = 19;
  const SettledReceipt part = settled(car, "2025-02-01");
  const auto computed = eur_amounts_with_vat_cached(std::nullopt, part);
  EXPECT_EQ(computed, (EurAmountsWithBase{EurAmounts{10000, 1900, 1900}, 10000}));
  // These figures cannot result from `part`, so getting them back proves that nothing was worked
  // out again.
  const EurAmountsWithBase kept{EurAmounts{1, 2, 3}, 4};
  EXPECT_EQ(eur_amounts_with_vat_cached(kept, part), kept);
  // Another currency without its paid EUR amount has no EUR figures.
  Receipt usd = car;
  usd.currency = "USD";
  EXPECT_EQ(eur_amounts_with_vat_cached(std::nullopt, settled(usd, "2025-02-01")), std::nullopt);
}

// An expense reports its deductible VAT alone, with net, VAT and base at 0; an income reports the
// others.
TEST(ReceiptEurAmounts, count_the_whole_receipt) {
  Receipt expense = receipt_of("expense", 119);
  expense.deductibleVatAmount = 19;
  EXPECT_EQ(receipt_eur_amounts(settled(expense)), (ReceiptEurAmounts{0, 0, 1900, 0}));
  Receipt income = receipt_of("income", 119);
  income.netAmount = 100;
  income.vatAmount = 19;
  EXPECT_EQ(receipt_eur_amounts(settled(income)), (ReceiptEurAmounts{10000, 1900, 0, 10000}));
  income.currency = "USD";
  EXPECT_EQ(receipt_eur_amounts(settled(income)), std::nullopt);
  // The net is scaled by the ratio of the two VAT amounts: 100.00 × 17 ÷ 19 = 89.47.
  income.vatAmountEur = 17;
  EXPECT_EQ(receipt_eur_amounts(settled(income)), (ReceiptEurAmounts{8947, 1700, 0, 8947}));
}

// The kind of receipt sets the sign, income for a refund and expense for a payment. Without a date
// there is no amount at all.
TEST(TaxPaymentCents, negate_refunds_from_the_tax_office) {
  Receipt refund = receipt_of("income", 250.00);
  refund.taxPayment = records::TaxPayment{"vat", "2025-Q1", false, false};
  EXPECT_EQ(tax_payment_cents(settled(refund)), std::nullopt);
  EXPECT_EQ(tax_payment_cents(settled(refund, "2025-04-20"))->cents, -25000);
  Receipt payment = refund;
  payment.kind = "expense";
  EXPECT_EQ(tax_payment_cents(settled(payment, "2025-04-20"))->cents, 25000);
}

// 30 % of 1001 is 300.3, rounded to 300 with the sign kept. The label must match in full; a longer
// one that starts the same gives 0.
TEST(EntertainmentNonDeductible, takes_thirty_percent_of_business_meals) {
  EXPECT_EQ(entertainment_non_deductible("Bewirtung", 1001), 300);
  EXPECT_EQ(entertainment_non_deductible("Bewirtung", -1001), -300);
  EXPECT_EQ(entertainment_non_deductible("Bewirtung Mitarbeiter", 1001), 0);
}

// The smallest 64-bit integer has no positive counterpart in the type, so a plain absolute value
// would overflow. Its magnitude is one above that of the largest integer, which makes it the
// winner here.
TEST(LargestMagnitudeIndex, prefers_the_first_of_a_tie) {
  std::vector<std::int64_t> mixed = {300, -500, 500};
  std::vector<std::int64_t> equal = {7, 7, 7};
  std::vector<std::int64_t> extreme = {1, std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(largest_magnitude_index(mixed), 1u);
  EXPECT_EQ(largest_magnitude_index(equal), 0u);
  EXPECT_EQ(largest_magnitude_index(extreme), 1u);
}

// JSON numbers alone are read: a rate given as the text "19" stays absent, as does a missing tax.
// An element that is not an object gives three absent fields.
TEST(TaxGroupAmounts, read_numbers_as_cents) {
  EXPECT_EQ(tax_group_amounts(json(R"({"rate":19,"net":100.5,"tax":19.1})")),
            (TaxGroupAmounts{1900, 10050, 1910}));
  EXPECT_EQ(tax_group_amounts(json(R"({"rate":"19","net":-3})")),
            (TaxGroupAmounts{std::nullopt, -300, std::nullopt}));
  EXPECT_EQ(tax_group_amounts(json("[1]")), TaxGroupAmounts{});
}

}  // namespace
}  // namespace moraven::tax
