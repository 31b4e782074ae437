/*
 * Tests the bookings that come from loan repayments and from yearly allowance figures. Repayments
 * go in through a settlement state and a receipt map, allowance figures as dated items, and both
 * are checked against a small profile and the year 2025. The expected values fix how the date
 * filters the input, which profile account lands on which side and how payment ids and document
 * numbers are built. For an allowance figure a missing account becomes an issue, while the booking
 * is still made.
 */
#include "accounting/bookings_periodic.hpp"

#include <gtest/gtest.h>

#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using records::Entry;
using records::EntryKind;

// The last day belongs to the period: a repayment of 2025-12-31 is booked, one of 2026-01-01 is
// not.
const tax::TextRange year_2025{"2025-01-01", "2025-12-31"};

// No cash account is set, so a test with a cash repayment has to add one. No account number occurs
// twice, which lets an expected number point to a single entry of the profile.
records::AccountingProfile profile_with_accounts() {
  records::AccountingProfile profile;
  profile.bankAccount = "1200";
  profile.clearingAccount = "1360";
  profile.categoryAccounts = {{"Privatentnahmen", "1800"},
                              {"Privateinlagen", "1890"},
                              {"Homeoffice-Pauschale", "4288"},
                              {"Privatnutzung Kfz 19 % USt", "8921"}};
  profile.taxKeys = {{"income:private-use", "3"}};
  return profile;
}

Entry repayment(std::string id, std::string date, std::int64_t cents) {
  Entry entry;
  entry.id = std::move(id);
  entry.kind = EntryKind::repayment;
  entry.date = std::move(date);
  entry.amountCents = cents;
  return entry;
}

// Keeps order and repeats, so a comparison checks both the sequence and the number of issues.
std::vector<std::string> codes_of(const std::vector<ReadinessIssue>& issues) {
  std::vector<std::string> codes;
  for (const ReadinessIssue& issue : issues) codes.push_back(issue.code);
  return codes;
}

// Two of five entries are booked: t2 lies after the period, t3 has the amount 0, and t5 belongs to
// r2, which the receipt map lacks. The result follows the order of the entries, not their dates:
// t1 of December stays before t4 of July.
TEST(RepaymentBookings, book_the_positive_repayments_of_the_period_of_known_receipts) {
  records::Receipt financed = tax::testing::receipt_of("expense", 1190);
  financed.invoiceNumber = "K-1";
  settlements::SettlementState state;
  records::Settlement& settlement = state.settlements["r1"];
  settlement.lender = "Hausbank";
  settlement.entries = {repayment("t1", "2025-12-31", 10000), repayment("t2", "2026-01-01", 10000),
                        repayment("t3", "2025-06-30", 0)};
  settlement.entries.push_back(repayment("t4", "2025-07-31", 5000));
  settlement.entries.back().cash = true;
  state.settlements["r2"].entries = {repayment("t5", "2025-05-31", 10000)};
  // The map holds pointers, so the receipt has to outlive the call.
  const ReceiptsById receipts = {{"r1", &financed}};

  records::AccountingProfile profile = profile_with_accounts();
  // The entry t4, flagged as cash, takes this as its contra account in place of the bank's 1200.
  profile.cashAccount = "1000";
  const auto bookings = repayment_bookings(state, receipts, profile, year_2025);
  ASSERT_EQ(bookings.size(), 2u);
  const Booking& b = bookings[0];
  EXPECT_EQ(b.receiptId, "r1");
  EXPECT_EQ(b.paymentId, "t1");
  EXPECT_EQ(b.kind, "financing-repayment");
  EXPECT_EQ(b.amountEurCents, 10000);
  EXPECT_EQ(b.netEurCents, 10000);
  EXPECT_EQ(b.vatEurCents, 0);
  EXPECT_EQ(b.vatRate, std::nullopt);
  EXPECT_EQ(b.account, "1360");
  EXPECT_EQ(b.contraAccount, "1200");
  EXPECT_EQ(b.documentNumber, "K-1");
  EXPECT_EQ(b.bookingText, "Tilgung Hausbank");
  EXPECT_EQ(b.category, "Finanzierung");
  EXPECT_EQ(b.taxCase, "tax-exempt");
  EXPECT_EQ(b.paymentDate, "2025-12-31");
  EXPECT_EQ(b.serviceEndDate, "2025-12-31");
  EXPECT_EQ(b.partnerRegion, tax::CountryClass::unknown);
  EXPECT_EQ(bookings[1].paymentId, "t4");
  EXPECT_EQ(bookings[1].contraAccount, "1000");
}

// An empty lender leaves the blank after the fixed word; the text is not trimmed.
TEST(RepaymentBookings, name_an_unnamed_lender_with_the_trailing_blank) {
  records::Receipt financed = tax::testing::receipt_of("expense", 1190);
  settlements::SettlementState state;
  state.settlements["r1"].entries = {repayment("t1", "2025-03-31", 100)};
  const auto bookings = repayment_bookings(state, {{"r1", &financed}}, profile_with_accounts(), year_2025);
  ASSERT_EQ(bookings.size(), 1u);
  EXPECT_EQ(bookings[0].bookingText, "Tilgung ");
}

// The amount is net: 50000 with a VAT of 9500 is booked as 59500 gross.
YearInputItem item(std::string date, std::string_view kind, std::int64_t cents, std::int64_t vat = 0) {
  return YearInputItem{std::move(date), allowance_kind(kind), cents, vat};
}

// The month in the payment id keeps January and February apart although their amounts are equal;
// the item of 2026 is dropped. Account 8921 comes from the allowance's category, contra account
// 1800 from the private withdrawals.
TEST(YearInputBookings, book_each_month_of_the_private_car_use_on_its_own) {
  const std::vector<YearInputItem> items = {item("2025-01-31", "kz106-ust", 50000, 9500),
                                            item("2025-02-28", "kz106-ust", 50000, 9500),
                                            item("2026-01-31", "kz106-ust", 50000, 9500)};
  std::vector<ReadinessIssue> issues;
  const auto bookings = year_input_bookings(items, profile_with_accounts(),
                                            tax::FiscalYearSettings::calendar(), year_2025, issues);
  ASSERT_EQ(bookings.size(), 2u);
  EXPECT_EQ(bookings[0].paymentId, "jahresangaben-kz106-ust-2025-01");
  EXPECT_EQ(bookings[1].paymentId, "jahresangaben-kz106-ust-2025-02");
  const Booking& b = bookings[0];
  EXPECT_EQ(b.kind, "income");
  EXPECT_EQ(b.receiptId, "");
  EXPECT_EQ(b.amountEurCents, 59500);
  EXPECT_EQ(b.netEurCents, 50000);
  EXPECT_EQ(b.vatEurCents, 9500);
  EXPECT_EQ(b.vatRate, 19);
  EXPECT_EQ(b.taxCase, "private-use");
  EXPECT_EQ(b.datevCase, "income:private-use");
  EXPECT_EQ(b.account, "8921");
  EXPECT_EQ(b.contraAccount, "1800");
  EXPECT_EQ(b.taxKey, "3");
  EXPECT_EQ(b.documentNumber, "Jahresangaben-2025");
  EXPECT_EQ(b.bookingText, i18n::translate(i18n::Language::de, "core-labels.allowance.privateCarUse"));
  EXPECT_TRUE(b.fromYearInputs);
  EXPECT_TRUE(issues.empty());
}

// Two fiscal years end in 2025, on 30 June and on 31 December, so the year alone would give both
// items the same document number; the short one gets the suffix -R. The item kz142 yields no
// booking.
TEST(YearInputBookings, mark_items_of_a_short_fiscal_year_and_skip_lines_without_category) {
  // The fiscal year moves from July to January in 2025: July to December 2025 is short.
  const auto settings = tax::FiscalYearSettings::of(7, {{2025, 1}});
  const std::vector<YearInputItem> items = {item("2025-12-31", "kz163", 120000),
                                            item("2025-06-30", "kz163", 120000),
                                            item("2025-12-31", "kz142", 30000)};
  std::vector<ReadinessIssue> issues;
  const auto bookings = year_input_bookings(items, profile_with_accounts(), settings, year_2025, issues);
  ASSERT_EQ(bookings.size(), 2u);
  EXPECT_EQ(bookings[0].documentNumber, "Jahresangaben-2025-R");
  EXPECT_EQ(bookings[0].paymentId, "jahresangaben-kz163");
  EXPECT_EQ(bookings[0].kind, "expense");
  EXPECT_EQ(bookings[0].taxCase, "tax-exempt");
  EXPECT_EQ(bookings[0].vatRate, std::nullopt);
  EXPECT_EQ(bookings[0].contraAccount, "1890");
  EXPECT_EQ(bookings[1].documentNumber, "Jahresangaben-2025");
}

// An item needs the account of its allowance and a private counterpart, and reports them in that
// order: withdrawals for the car use, deposits for kz163. Both bookings are still made, the first
// with an empty contra account.
TEST(YearInputBookings, name_both_missing_accounts_of_each_item) {
  records::AccountingProfile profile = profile_with_accounts();
  profile.categoryAccounts.clear();
  const std::vector<YearInputItem> items = {item("2025-01-31", "kz106-ust", 50000, 9500),
                                            item("2025-12-31", "kz163", 120000)};
  std::vector<ReadinessIssue> issues;
  const auto bookings =
      year_input_bookings(items, profile, tax::FiscalYearSettings::calendar(), year_2025, issues);
  ASSERT_EQ(bookings.size(), 2u);
  EXPECT_EQ(bookings[0].contraAccount, "");
  EXPECT_EQ(codes_of(issues), (std::vector<std::string>{"allowance-account", "private-account",
                                                        "allowance-account", "private-deposit-account"}));
  // The issue points to the category to fill in, and carries no receipt id because a year input
  // stems from no receipt.
  ASSERT_TRUE(issues[3].profileField);
  EXPECT_EQ(issues[3].profileField->category, "Privateinlagen");
  EXPECT_EQ(issues[3].receiptId, std::nullopt);
}

}  // namespace
}  // namespace moraven::accounting
