/*
 * Feeds hand-made bills to the pure detection and compares the series it returns, with smaller
 * checks of the vendor tokens and rhythm labels it builds on. No storage is involved: `bill` fills
 * a candidate from a few values, and `detect` passes the day that counts as today as text, so
 * results do not depend on the real date. The detection takes its candidates in invoice date
 * order, so a test that mixes vendors has to bring them into that order itself.
 */
#include "recurring_costs/detection.hpp"

#include <gtest/gtest.h>

#include "recurring_costs/vendor_tokens.hpp"

namespace moraven::recurring_costs {
namespace {

using Tokens = std::vector<std::string>;

// Dereferences the parse result unchecked, so the text must be a valid ISO date.
tax::Date date(std::string_view text) { return *tax::parse_iso_date(text); }

std::string fmt_date(int year, int month, int day) {
  // Ten characters and the closing zero, enough for a four-digit year.
  char text[11];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// Tokens and signature are derived here from the vendor, so a test that changes `vendor`
// afterwards must derive both again. Partner and purpose stay unset and `recurring` false.
CostCandidate bill(std::string id, std::string_view day, double amount, std::string vendor = "Nordnetz GmbH") {
  CostCandidate c{.id = std::move(id), .vendor = std::move(vendor), .currency = "EUR", .amount = amount,
                  .date = date(day)};
  c.tokens = vendor_tokens(c.vendor);
  c.signature = token_signature(c.tokens);
  return c;
}

std::vector<CostSeries> detect(const std::vector<CostCandidate>& bills, std::string_view today,
                               const workspace::Marks& cancelled = {}, const workspace::Marks& settled = {}) {
  return detect_cost_series(bills, cancelled, settled, date(today));
}

TEST(VendorTokens, keep_the_significant_words_of_a_vendor) {
  // The first vendor is cut at " - " and then loses two stop words, leaving "nordnetz". A leading
  // bullet leaves nothing before the cut, and a bracket that is never closed swallows the rest, so
  // both give no tokens.
  const std::vector<std::pair<std::string, Tokens>> cases = {
      {"Nordnetz Deutschland GmbH - Rechnung 04/2025", {"nordnetz"}},
      {"ACME Corp. (EMEA)", {"acme"}},
      {"Stadtwerke Nord GmbH, Kundenservice", {"stadtwerke", "nord"}},
      {"Café Müller | Filiale 3", {"café", "müller"}},
      {"\u2022 Nordnetz", {}},
      {"(Nordnetz Strom", {}},
      {"GmbH & Co. KG", {}},
  };
  for (const auto& [vendor, tokens] : cases) EXPECT_EQ(vendor_tokens(vendor), tokens) << vendor;
}

TEST(VendorTokens, a_contract_key_ignores_case_spaces_and_punctuation_only) {
  // Unlike the tokens, the compact key keeps "gmbh", so the name without it is another key.
  EXPECT_EQ(compact_vendor_key("Stadtwerke Nord GmbH"), compact_vendor_key("STADTWERKE-NORD GMBH"));
  EXPECT_NE(compact_vendor_key("Stadtwerke Nord"), compact_vendor_key("Stadtwerke Nord GmbH"));
}

TEST(RhythmLabels, name_iso_weeks_and_months) {
  // The Thursday of that week is 27 February, 57 days after 1 January; 57 / 7 + 1 gives week 9.
  EXPECT_EQ(period_label(Rhythm::weekly, date("2025-02-26")), "2025-W09");
  EXPECT_EQ(period_label(Rhythm::weekly, date("2021-01-01")), "2020-W53");
  EXPECT_EQ(period_label(Rhythm::monthly, date("2025-03-31")), "2025-03");
  // The wanted day, 31, is passed apart from the date, so the step after the short February
  // returns to the 31st instead of staying on the 28th.
  EXPECT_EQ(advance_by_rhythm(Rhythm::monthly, date("2025-01-31"), 1, 31), date("2025-02-28"));
  EXPECT_EQ(advance_by_rhythm(Rhythm::monthly, date("2025-02-28"), 1, 31), date("2025-03-31"));
}

TEST(RecurringCosts, twelve_monthly_bills_make_one_series_expected_on_the_median_day) {
  std::vector<CostCandidate> bills;
  // Sorted, the days are 1 1 2 2 2 3 3 3 4 4 5 5, so the sixth of the twelve is 3. The last bill
  // came on 2 December, yet the next is expected on 3 January.
  const std::vector<int> days = {1, 3, 5, 2, 4, 1, 3, 5, 2, 4, 3, 2};
  for (int month = 1; month <= 12; ++month)
    bills.push_back(bill("b" + std::to_string(month), fmt_date(2025, month, days[month - 1]), 50 + month * 0.5));
  const auto series = detect(bills, "2025-12-20");
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].rhythm, Rhythm::monthly);
  EXPECT_EQ(series[0].receipts, 12u);
  EXPECT_EQ(series[0].vendor, "Nordnetz GmbH");
  EXPECT_EQ(series[0].lastReceiptId, "b12");
  EXPECT_EQ(series[0].nextDate, "2026-01-03");  // the lower median of the days
  EXPECT_TRUE(series[0].missing.empty());
}

// Four equal bills on the 10th, shared by several tests. "sep" is the last receipt, so its id
// opens the keys of the missing ones and also serves as the cancelled mark.
std::vector<CostCandidate> until_september() {
  return {bill("jun", "2025-06-10", 40), bill("jul", "2025-07-10", 40), bill("aug", "2025-08-10", 40),
          bill("sep", "2025-09-10", 40)};
}

TEST(RecurringCosts, two_missing_bills_are_listed_and_three_drop_the_series) {
  // On 12 December the bill of the 10th is still within the five days of monthly grace, so it is
  // the next date and only October and November are missing. By 20 December it is late as well,
  // and the third gap drops the series.
  auto series = detect(until_september(), "2025-12-12");
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].missing, (std::vector<MissingReceipt>{{"2025-10-10", "sep@2025-10"}, {"2025-11-10", "sep@2025-11"}}));
  EXPECT_EQ(series[0].nextDate, "2025-12-10");
  EXPECT_TRUE(detect(until_september(), "2025-12-20").empty());
}

TEST(RecurringCosts, a_settled_bill_moves_to_settled_and_a_cancelled_series_expects_nothing) {
  // A mark stored as false settles nothing: November stays in `missing`.
  auto series = detect(until_september(), "2025-12-12", {}, {{"sep@2025-10", true}, {"sep@2025-11", false}});
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].settled, (std::vector<MissingReceipt>{{"2025-10-10", "sep@2025-10"}}));
  EXPECT_EQ(series[0].missing, (std::vector<MissingReceipt>{{"2025-11-10", "sep@2025-11"}}));

  // Without the mark this day drops the series, as the test above shows; the cancelled mark keeps
  // it listed.
  series = detect(until_september(), "2025-12-20", {{"sep", true}});
  ASSERT_EQ(series.size(), 1u);
  EXPECT_TRUE(series[0].cancelled);
  EXPECT_FALSE(series[0].nextDate);
  EXPECT_TRUE(series[0].missing.empty());
}

TEST(RecurringCosts, a_vendor_billing_twice_a_month_gives_one_series_per_day_of_month) {
  std::vector<CostCandidate> bills;
  // The 5th and the 20th lie 15 days apart, beyond the monthly tolerance of 6 days, so neither can
  // stand in for the other.
  for (int month = 4; month <= 9; ++month) {
    bills.push_back(bill("early" + std::to_string(month), fmt_date(2025, month, 5), 30));
    bills.push_back(bill("late" + std::to_string(month), fmt_date(2025, month, 20), 30));
  }
  const auto series = detect(bills, "2025-09-25");
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].nextDate, "2025-10-05");
  EXPECT_EQ(series[1].nextDate, "2025-10-20");
  EXPECT_EQ(series[0].receipts, 6u);
  EXPECT_EQ(series[1].receipts, 6u);
}

TEST(RecurringCosts, as_many_similar_bills_between_as_members_are_no_monthly_series) {
  // Three bills on the 10th with three of similar amount between them. Only the monthly rhythm is
  // ruled out, so a series of another rhythm would pass.
  const std::vector<CostCandidate> bills = {bill("m1", "2025-01-10", 30), bill("x1", "2025-01-15", 31),
                                            bill("x2", "2025-02-01", 29), bill("m2", "2025-02-10", 30),
                                            bill("x3", "2025-02-20", 30), bill("m3", "2025-03-10", 30)};
  for (const CostSeries& series : detect(bills, "2025-03-20")) EXPECT_NE(series.rhythm, Rhythm::monthly);
}

TEST(RecurringCosts, two_bills_a_month_apart_need_close_amounts_or_a_recurring_flag) {
  // With the first bill at 100, 104 is close enough and 106 is not. The flag on just one of the
  // two bills lets the wider gap through.
  EXPECT_EQ(detect({bill("a", "2025-10-01", 100), bill("b", "2025-11-02", 104)}, "2025-11-20").size(), 1u);
  EXPECT_TRUE(detect({bill("a", "2025-10-01", 100), bill("b", "2025-11-02", 106)}, "2025-11-20").empty());
  CostCandidate flagged = bill("b", "2025-11-02", 106);
  flagged.recurring = true;
  EXPECT_EQ(detect({bill("a", "2025-10-01", 100), flagged}, "2025-11-20").size(), 1u);
}

TEST(RecurringCosts, two_bills_a_week_apart_or_in_two_currencies_are_no_series) {
  EXPECT_TRUE(detect({bill("a", "2025-11-03", 20), bill("b", "2025-11-10", 20)}, "2025-11-12").empty());
  std::vector<CostCandidate> bills = until_september();
  // Every second bill changes currency, which leaves two bills two months apart in each, although
  // the four together would form a monthly series.
  bills[1].currency = "USD";
  bills[3].currency = "USD";
  EXPECT_TRUE(detect(bills, "2025-10-01").empty());
}

TEST(RecurringCosts, series_are_listed_open_first_then_by_next_date) {
  std::vector<CostCandidate> bills = until_september();
  for (const char* month : {"06", "07", "08", "09"})
    bills.push_back(bill(std::string("z") + month, std::string("2025-") + month + "-02", 9, "Zeitung AG"));
  // The second vendor was appended after September, so its June bill would otherwise follow the
  // first vendor's last one.
  std::sort(bills.begin(), bills.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
  const auto series = detect(bills, "2025-10-01");
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].vendor, "Zeitung AG");
  EXPECT_EQ(series[0].nextDate, "2025-10-02");
  EXPECT_EQ(series[1].nextDate, "2025-10-10");
}

}  // namespace
}  // namespace moraven::recurring_costs
