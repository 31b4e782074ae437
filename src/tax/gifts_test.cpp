/*
 * Checks the gift entries and the VAT correction on small receipts built by gift(), whose amounts
 * are chosen to fall just below, on or above the limit of 5000 cents. Most cases use a default
 * profile, whose year runs from January to December; the last one shifts the fiscal year to show
 * where fiscal and calendar results part.
 */
#include "tax/gifts.hpp"

#include <gtest/gtest.h>

#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using records::Receipt;
using testing::receipt_of;
using testing::settled;

// A gift of `gross` euros with 19 % VAT, all of it deducted.
SettledReceipt gift(std::string id, double gross, std::vector<std::string> recipients,
                    std::string date = "2025-03-10", std::optional<std::string> paid = "2025-03-12") {
  // The amounts follow from the gross: 35.70 gives 30.00 net and 5.70 VAT, so it counts as 3000
  // cents towards the limit.
  Receipt receipt = receipt_of("expense", gross, std::move(id));
  receipt.category = "Geschenke";
  receipt.invoiceDate = date;
  receipt.netAmount = gross / 1.19;
  receipt.vatAmount = gross - receipt.netAmount;
  receipt.deductibleVatAmount = receipt.vatAmount;
  if (!recipients.empty()) receipt.giftRecipients = std::move(recipients);
  return settled(std::move(receipt), std::move(paid));
}

records::AccountingProfile calendar_profile() { return records::AccountingProfile{}; }

// Counted without VAT, the gifts are 3000 and 2500 cents, so the second brings Anna to 5500. The
// first is listed as well, but not as crossed.
TEST(GiftEntries, list_every_gift_of_a_recipient_over_the_limit) {
  std::vector<SettledReceipt> receipts = {gift("a", 35.70, {"Anna"}, "2025-03-10"),
                                          gift("b", 29.75, {"Anna"}, "2025-05-10")};
  std::vector<GiftEntry> entries = gift_entries(receipts, calendar_profile(), false);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].receiptId, "a");
  EXPECT_FALSE(entries[0].crossed);
  EXPECT_TRUE(entries[1].crossed);
  EXPECT_EQ(entries[0].grossShareCents, 3570);
  EXPECT_EQ(entries[0].vatShareCents, 570);
  EXPECT_EQ(entries[0].netShareCents, 3000);
  EXPECT_EQ(entries[0].deductedVatShareCents, 570);
  EXPECT_EQ(entries[0].yearKey, (TextRange{"2025-01-01", "2025-12-31"}));
}

TEST(GiftEntries, make_none_for_a_gift_of_exactly_the_limit) {
  std::vector<SettledReceipt> receipts = {gift("a", 59.50, {"Anna"})};  // 50.00 net of deducted VAT
  EXPECT_TRUE(gift_entries(receipts, calendar_profile(), false).empty());
}

// The first gift counts 10710 - 1710 = 9000 cents, 3000 for each of the three. Ben's second gift
// adds 2381 - 380 = 2001 and takes him to 5001, one cent over; Anna and Cem stay at 3000 and get
// no entry.
TEST(GiftEntries, judge_each_recipient_on_its_own_share) {
  std::vector<SettledReceipt> receipts = {gift("a", 107.10, {"Anna", "Ben", "Cem"}),
                                          gift("b", 23.81, {"Ben"})};
  std::vector<GiftEntry> entries = gift_entries(receipts, calendar_profile(), false);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].recipient.name, "Ben");
  EXPECT_EQ(entries[0].grossShareCents, 3570);
  EXPECT_FALSE(entries[0].crossed);
  EXPECT_TRUE(entries[1].crossed);
}

// At 100 euros the gift would pass the limit, so only the category, which differs in its ending or
// its case, can keep it out.
TEST(GiftEntries, count_only_the_exact_category) {
  for (std::string category : {"Geschenk", "geschenke"}) {
    SettledReceipt other = gift("a", 100, {"Anna"});
    other.receipt.category = category;
    std::vector<SettledReceipt> receipts = {other};
    EXPECT_TRUE(gift_entries(receipts, calendar_profile(), false).empty()) << category;
  }
}

// The 10.45 of VAT is not part of the 55.00, and none of it is deductible, so the full 5500 cents
// count and also form the net share.
TEST(GiftEntries, count_the_full_gross_under_reverse_charge) {
  SettledReceipt reverse = gift("a", 55, {"Anna"});
  reverse.receipt.taxCase = "reverse-charge";
  reverse.receipt.vatAmount = 10.45;
  reverse.receipt.deductibleVatAmount = 0;
  std::vector<SettledReceipt> receipts = {reverse};
  std::vector<GiftEntry> entries = gift_entries(receipts, calendar_profile(), false);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].netShareCents, 5500);
  EXPECT_EQ(entries[0].deductedVatShareCents, 0);
}

// The same unpaid gift is tried three ways: left out by default, listed on request, and left out
// again once it is written off.
TEST(GiftEntries, count_unpaid_gifts_only_when_asked) {
  std::vector<SettledReceipt> receipts = {gift("a", 100, {"Anna"}, "2025-03-10", std::nullopt)};
  EXPECT_TRUE(gift_entries(receipts, calendar_profile(), false).empty());
  EXPECT_EQ(gift_entries_with_unpaid(receipts, calendar_profile()).size(), 1u);
  receipts[0].writeOffDate = "2025-04-01";
  EXPECT_TRUE(gift_entries_with_unpaid(receipts, calendar_profile()).empty());
}

// Each gift counts 3000 cents; pooled under one empty name they would reach 6000 and both be
// listed.
TEST(GiftEntries, treat_a_gift_without_names_as_its_own_recipient) {
  std::vector<SettledReceipt> receipts = {gift("a", 35.70, {}), gift("b", 35.70, {})};
  EXPECT_TRUE(gift_entries(receipts, calendar_profile(), false).empty());
}

// The VAT in 119 euros is 19, all of it deducted. The payment of 12 March puts the 1900 cents into
// the first quarter and nothing into the second.
TEST(GiftVatCorrection, sums_the_deducted_vat_of_entries_paid_in_the_period) {
  std::vector<SettledReceipt> receipts = {gift("a", 119, {"Anna"}, "2025-03-10", "2025-03-12")};
  EXPECT_EQ(gift_vat_correction(receipts, calendar_profile(), {"2025-01-01", "2025-03-31"}), 1900);
  EXPECT_EQ(gift_vat_correction(receipts, calendar_profile(), {"2025-04-01", "2025-06-30"}), 0);
}

// Together the gifts count 6000 cents in the fiscal year, but only 3000 in each calendar year. So
// both get fiscal entries, yet the whole 570 cents stay deducted and the VAT correction is 0.
TEST(GiftVatCorrection, follows_the_calendar_year_under_a_shifted_fiscal_year) {
  records::AccountingProfile july;
  july.fiscalYearStartMonth = 7;
  // Two gifts to Anna in one fiscal year (July 2025 to June 2026) but in two calendar years.
  std::vector<SettledReceipt> receipts = {gift("a", 35.70, {"Anna"}, "2025-11-10", "2025-11-12"),
                                          gift("b", 35.70, {"Anna"}, "2026-02-10", "2026-02-12")};
  std::vector<GiftEntry> fiscal = gift_entries_by_vat_year(receipts, july);
  ASSERT_EQ(fiscal.size(), 2u);
  EXPECT_EQ(fiscal[0].correctionCents, 570);
  EXPECT_EQ(gift_vat_correction(receipts, july, {"2025-01-01", "2026-12-31"}), 0);
  EXPECT_EQ(gift_entries_by_vat_year(receipts, calendar_profile()).size(), 0u);
}

}  // namespace
}  // namespace moraven::tax
