/*
 * Checks each split on amounts small enough to follow by hand: private share, gifts, VAT rates and
 * deductible VAT. Receipts are given in euros and bookings in cents, so 119 on a receipt matches
 * 11900 on its booking. Apart from the single figures, the tests add the parts up again and expect
 * the original amounts without any tolerance. One test chains two splits, since the rate split
 * relies on the private share having been removed.
 */
#include "accounting/booking_splits.hpp"

#include <gtest/gtest.h>

#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using tax::testing::receipt_of;
using tax::testing::settled;

// The amounts are taken as given and not checked against each other. The 19 % rate, the standard
// tax case and a source amount equal to the gross are fixed; tests that need something else
// overwrite them.
Booking booking_of(std::int64_t gross, std::int64_t net, std::int64_t vat, std::int64_t deductible) {
  Booking b;
  b.receiptId = "r1";
  b.paymentId = "p1";
  b.kind = "expense";
  b.amountEurCents = gross;
  b.sourceAmountCents = gross;
  b.netEurCents = net;
  b.vatEurCents = vat;
  b.deductibleVatEurCents = deductible;
  b.vatRate = 19;
  b.currency = "EUR";
  b.category = "Kfz-Betriebskosten";
  b.taxCase = "standard";
  return b;
}

// Adds up all five amounts, including the one in the receipt's currency, because that one is
// divided separately and could be off by a cent while the euro amounts are right.
void expect_sums(const Booking& whole, const std::vector<Booking>& parts) {
  std::int64_t amount = 0, source = 0, net = 0, vat = 0, deductible = 0;
  for (const Booking& part : parts) {
    amount += part.amountEurCents;
    source += part.sourceAmountCents;
    net += part.netEurCents;
    vat += part.vatEurCents;
    deductible += part.deductibleVatEurCents;
  }
  EXPECT_EQ(amount, whole.amountEurCents);
  EXPECT_EQ(source, whole.sourceAmountCents);
  EXPECT_EQ(net, whole.netEurCents);
  EXPECT_EQ(vat, whole.vatEurCents);
  EXPECT_EQ(deductible, whole.deductibleVatEurCents);
}

TEST(PrivateShare, leaves_a_receipt_without_breakfast_or_private_percentage_alone) {
  const Booking b = booking_of(11900, 10000, 1900, 1900);
  const auto split = split_off_private_share(b, settled(receipt_of("expense", 119)));
  EXPECT_FALSE(split.privatePart);
  // Compares the JSON form, which covers the projected fields but not those kept in memory, such
  // as privateShare.
  EXPECT_EQ(records::write_json(split.business), records::write_json(b));
}

TEST(PrivateShare, books_a_private_percentage_as_a_tax_exempt_withdrawal_part) {
  auto receipt = receipt_of("expense", 119);
  receipt.privatePercent = 30;
  // The deductible VAT already leaves out the private 30 %: 70 % of 1900 is 1330. The business
  // part therefore keeps it unchanged, while 30 % of 11900, or 3570, moves to the private part.
  const Booking b = booking_of(11900, 10000, 1900, 1330);
  const auto split = split_off_private_share(b, settled(receipt));
  ASSERT_TRUE(split.privatePart);
  const Booking& p = *split.privatePart;
  EXPECT_EQ(p.amountEurCents, 3570);
  EXPECT_EQ(p.vatEurCents, 570);
  EXPECT_EQ(p.deductibleVatEurCents, 0);
  EXPECT_TRUE(p.privateShare);
  EXPECT_EQ(p.category, "Privatentnahmen");
  EXPECT_EQ(p.taxCase, "tax-exempt");
  EXPECT_EQ(p.vatRate, std::nullopt);
  EXPECT_EQ(split.business.amountEurCents, 8330);
  EXPECT_EQ(split.business.deductibleVatEurCents, 1330);
  EXPECT_EQ(split.business.amountEurCents + p.amountEurCents, b.amountEurCents);
  EXPECT_EQ(split.business.sourceAmountCents + p.sourceAmountCents, b.sourceAmountCents);
  EXPECT_EQ(split.business.netEurCents + p.netEurCents, b.netEurCents);
  EXPECT_EQ(split.business.vatEurCents + p.vatEurCents, b.vatEurCents);
}

TEST(PrivateShare, keeps_a_reverse_charge_private_part_and_withdraws_it_with_its_vat) {
  auto receipt = receipt_of("expense", 400);
  receipt.taxCase = "reverse-charge";
  receipt.netAmount = 400;
  receipt.vatAmount = 0;
  receipt.privatePercent = 25;
  Booking b = booking_of(40000, 40000, 0, 0);
  // Set on both sides: the receipt's tax case decides how the private part is built, while the
  // booking's is what gets copied into it.
  b.taxCase = "reverse-charge";
  const auto split = split_off_private_share(b, settled(receipt));
  ASSERT_TRUE(split.privatePart);
  Booking classified = *split.privatePart;
  EXPECT_EQ(classified.taxCase, "reverse-charge");
  EXPECT_EQ(classified.category, "Kfz-Betriebskosten");
  EXPECT_EQ(classified.vatRate, 19);
  EXPECT_EQ(classified.amountEurCents, 10000);
  // The split leaves accounts to the classification, so the test fills in the account and the
  // DATEV case that the withdrawal reads.
  classified.account = "4530";
  classified.datevCase = "expense:reverse-charge-eu-19";

  records::AccountingProfile profile;
  profile.categoryAccounts["Privatentnahmen"] = "1800";
  const Booking withdrawal = private_withdrawal_for_reverse_charge(classified, profile);
  EXPECT_EQ(withdrawal.kind, "private-withdrawal");
  // The private 25 % of 40000 is 10000, and 19 % reverse-charge VAT on top makes 11900.
  EXPECT_EQ(withdrawal.amountEurCents, 11900);
  EXPECT_EQ(withdrawal.sourceAmountCents, 11900);
  EXPECT_EQ(withdrawal.netEurCents, 11900);
  EXPECT_EQ(withdrawal.vatEurCents, 0);
  EXPECT_EQ(withdrawal.vatRate, std::nullopt);
  EXPECT_EQ(withdrawal.account, "1800");
  EXPECT_EQ(withdrawal.contraAccount, "4530");
  // The private part has no key although its case takes one, which is the combination that gives
  // "40".
  EXPECT_EQ(withdrawal.taxKey, "40");
  EXPECT_EQ(withdrawal.datevCase, "expense:tax-exempt");
  EXPECT_EQ(withdrawal.category, "Privatentnahmen");
  EXPECT_EQ(withdrawal.receiptId, "r1");

  classified.taxKey = "94";
  // A private part with a key of its own leaves the withdrawal without one.
  EXPECT_EQ(private_withdrawal_for_reverse_charge(classified, profile).taxKey, "");
  classified.taxKey.clear();
  classified.datevCase = "expense:reverse-charge";  // unsettled: takes a key, has none
  EXPECT_EQ(private_withdrawal_for_reverse_charge(classified, {}).taxKey, "40");
  classified.datevCase = "expense:tax-exempt";
  // This case takes no key, so an empty key on the private part does not lead to "40" here.
  EXPECT_EQ(private_withdrawal_for_reverse_charge(classified, {}).taxKey, "");
  // The empty profile has no account for private withdrawals, and the account stays empty.
  EXPECT_EQ(private_withdrawal_for_reverse_charge(classified, {}).account, "");
}

TEST(GiftParts, recategorise_a_whole_gift_and_split_a_partial_one_to_the_cent) {
  Booking b = booking_of(10000, 8403, 1597, 1597);
  b.category = "Geschenke";
  EXPECT_EQ(split_off_gift_parts(b, {}).size(), 1u);

  // The numbers are gross, net, VAT, deductible VAT and correction. The two gifts add up to 10000
  // gross and 1597 VAT, exactly the booking, so it stays in one piece and gets the summed
  // correction.
  const GiftPart whole[] = {{"r1", "p1", 6000, 5042, 958, 958, 958}, {"r1", "p1", 4000, 3361, 639, 639, 639}};
  const auto recategorised = split_off_gift_parts(b, whole);
  ASSERT_EQ(recategorised.size(), 1u);
  EXPECT_EQ(recategorised[0].category, "Geschenke nicht abziehbar");
  EXPECT_EQ(recategorised[0].giftVatCorrectionCents, 1597);
  EXPECT_EQ(recategorised[0].amountEurCents, 10000);

  // 9999 does not divide evenly in the ratio 7000 to 3000 (6999.3 and 2999.7), so expect_sums
  // shows that rounding loses no cent.
  b.sourceAmountCents = 9999;
  const GiftPart partial[] = {{"r1", "p1", 3000, 2521, 479, 479, 479}};
  const auto parts = split_off_gift_parts(b, partial);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].category, "Geschenke");
  EXPECT_EQ(parts[0].amountEurCents, 7000);
  // The correction belongs to the gift part; the rest keeps the booking's own value, here 0.
  EXPECT_EQ(parts[0].giftVatCorrectionCents, 0);
  EXPECT_EQ(parts[1].category, "Geschenke nicht abziehbar");
  EXPECT_EQ(parts[1].amountEurCents, 3000);
  EXPECT_EQ(parts[1].giftVatCorrectionCents, 479);
  expect_sums(b, parts);
}

TEST(VatRateSplit, gives_one_booking_per_rate_that_add_up_exactly) {
  auto receipt = receipt_of("expense", 226.5);
  receipt.vatRate.reset();
  receipt.netAmount = 200;
  receipt.vatAmount = 26.5;
  receipt.vatSplits =
      std::vector<records::VatSplit>{{19, 100, 19, std::nullopt}, {7, 100, 7.5, std::nullopt}};
  // A payment of half the receipt: 11325 of 22650 cents, with 1325 of the 2650 cents of VAT.
  const Booking b = booking_of(11325, 10000, 1325, 1325);
  const auto parts = split_booking_by_vat_rates(b, settled(receipt));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].vatRate, 19);
  EXPECT_EQ(parts[1].vatRate, 7);
  expect_sums(b, parts);

  // A receipt with a single rate gives no rate parts, and the booking comes back as it was.
  EXPECT_EQ(split_booking_by_vat_rates(b, settled(receipt_of("expense", 113.25))).size(), 1u);
}

TEST(VatRateSplit, books_the_business_part_of_a_hotel_bill_without_its_private_breakfast) {
  auto receipt = receipt_of("expense", 130.8);
  receipt.vatRate.reset();
  receipt.netAmount = 120;
  receipt.vatAmount = 10.8;
  receipt.deductibleVatAmount = 7;
  // The breakfast of 23.80 is the whole 19 % split, 20 net plus 3.80 VAT. Once it is private,
  // 130.80 - 23.80 = 107.00 remains, all at 7 %.
  receipt.breakfast = records::Breakfast{23.8, 19};
  receipt.vatSplits = std::vector<records::VatSplit>{{7, 100, 7, std::nullopt}, {19, 20, 3.8, std::nullopt}};
  Booking b = booking_of(13080, 12000, 1080, 700);
  // A booking over two rates has no single rate; the split sets one on each part.
  b.vatRate.reset();
  const auto split = split_off_private_share(b, settled(receipt));
  ASSERT_TRUE(split.privatePart);
  EXPECT_EQ(split.privatePart->amountEurCents, 2380);
  // Takes the business part and not the original booking, but still the full receipt, whose
  // breakfast the rate split leaves out.
  const auto parts = split_booking_by_vat_rates(split.business, settled(receipt));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].vatRate, 7);
  EXPECT_EQ(parts[0].amountEurCents, 10700);
  EXPECT_EQ(parts[0].netEurCents, 10000);
  EXPECT_EQ(parts[0].vatEurCents, 700);
  EXPECT_EQ(parts[0].deductibleVatEurCents, 700);
}

TEST(DeductibleSplit, cuts_the_deductible_part_off_under_standard_taxation) {
  const Booking b = booking_of(11900, 10000, 1900, 950);
  const auto parts = split_by_deductible_vat(b, true);
  ASSERT_TRUE(parts);
  // Half of the VAT is deductible: 950 * 119 / 19 = 5950, which is 5000 net plus 950.
  EXPECT_EQ((*parts)[0].amountEurCents, 5950);
  EXPECT_EQ((*parts)[0].netEurCents, 5000);
  EXPECT_EQ((*parts)[0].vatEurCents, 950);
  EXPECT_EQ((*parts)[0].deductibleVatEurCents, 950);
  EXPECT_EQ((*parts)[1].amountEurCents, 5950);
  EXPECT_EQ((*parts)[1].netEurCents, 5000);
  EXPECT_EQ((*parts)[1].vatEurCents, 950);
  EXPECT_EQ((*parts)[1].deductibleVatEurCents, 0);
  // The part without deductible VAT still contains VAT, so it keeps its rate.
  EXPECT_EQ((*parts)[1].vatRate, 19);
  expect_sums(b, {(*parts)[0], (*parts)[1]});
}

TEST(DeductibleSplit, refuses_amounts_it_cannot_cut) {
  Booking no_rate = booking_of(11900, 10000, 1900, 950);
  no_rate.vatRate.reset();
  Booking zero_rate = no_rate;
  zero_rate.vatRate = 0;
  const Booking too_large = booking_of(11900, 10000, 1900, 1900);  // carries the whole amount
  // The deductible VAT gives a carrying amount of +5950 against a booking of -11900, so the signs
  // differ.
  const Booking other_sign = booking_of(-11900, -10000, -1900, 950);
  for (const Booking& b : {no_rate, zero_rate, too_large, other_sign}) {
    EXPECT_FALSE(split_by_deductible_vat(b, true));
  }
  // Outside the standard case the net carries the deductible VAT.
  const auto net_based = split_by_deductible_vat(booking_of(11900, 11900, 1900, 950), false);
  ASSERT_TRUE(net_based);
  // 950 * 100 / 19 = 5000. Net equals gross in this part because the VAT is not contained in the
  // amount.
  EXPECT_EQ((*net_based)[0].amountEurCents, 5000);
  EXPECT_EQ((*net_based)[0].netEurCents, 5000);
}

}  // namespace
}  // namespace moraven::accounting
