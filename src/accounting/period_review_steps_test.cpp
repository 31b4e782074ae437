/*
 * Checks the list and set functions of the period review on values built in memory, without a
 * workspace or database. Small builders fill a few fields of a finding, receipt or statement and
 * leave the rest at their defaults. The summary-line tests share a fixture with one lookup, the
 * live receipts and a year of statements, from which they cut different periods. The fixture is
 * built anew for each test, so a test may change the lookup without disturbing the others.
 */
#include "accounting/period_review_steps.hpp"

#include <gtest/gtest.h>

namespace moraven::accounting {
namespace {

TEST(PeriodReviewSteps, summary_report_amounts_are_floored_to_whole_euros) {
  struct Case {
    std::int64_t cents;
    std::int64_t euros;
  };
  // Integer division truncates toward zero, so the negative cases tell a floor apart: -150 / 100
  // gives -1, but the floor is -2 euros, or -200 cents. Exact multiples must stay as they are.
  for (const Case& c : {Case{-150, -200}, Case{199, 100}, Case{200, 200}, Case{-200, -200}, Case{0, 0},
                        Case{-1, -100}, Case{99, 0}}) {
    EXPECT_EQ(floor_to_whole_euros(c.cents), c.euros) << c.cents;
  }
}

ReadinessIssue issue(std::string code, std::optional<std::string> receipt, std::string message = "") {
  return {std::move(code), message, message + " (de)", std::move(receipt), IssueSeverity::action, std::nullopt};
}

TEST(PeriodReviewSteps, finished_lists_are_sorted_without_repeats_and_take_one_severity) {
  // The two findings for an empty period differ only in their message, so the survivor shows that
  // equal findings keep their listed order. Six findings with two repeats leave four.
  std::vector<ReadinessIssue> issues = {issue("zero-amount", "r2"), issue("empty-period", std::nullopt, "first"),
                                        issue("zero-amount", std::nullopt), issue("empty-period", std::nullopt, "second"),
                                        issue("zero-amount", "r1"), issue("zero-amount", "r2")};
  finish_issue_list(issues, records::AccountingProfile{}, IssueSeverity::check);
  ASSERT_EQ(issues.size(), 4u);
  EXPECT_EQ(issues[0].code, "empty-period");
  EXPECT_EQ(issues[0].message, "first");
  // A finding without a receipt comes first within its code, as an empty optional compares less
  // than one with a value.
  EXPECT_EQ(issues[1].receiptId, std::nullopt);
  EXPECT_EQ(issues[2].receiptId, "r1");
  EXPECT_EQ(issues[3].receiptId, "r2");
  for (const ReadinessIssue& finished : issues) EXPECT_EQ(finished.severity, IssueSeverity::check);
}

TEST(PeriodReviewSteps, datev_only_findings_go_only_when_the_profile_does_without_datev) {
  const std::vector<ReadinessIssue> found = {issue("datev-chart", std::nullopt), issue("zero-amount", "r1")};
  records::AccountingProfile profile;
  // An absent choice counts like true; only an explicit false removes the finding.
  for (std::optional<bool> datev : {std::optional<bool>{}, std::optional<bool>{true}}) {
    std::vector<ReadinessIssue> issues = found;
    profile.datev = datev;
    finish_issue_list(issues, profile, IssueSeverity::action);
    EXPECT_EQ(issues.size(), 2u);
  }
  std::vector<ReadinessIssue> issues = found;
  profile.datev = false;
  finish_issue_list(issues, profile, IssueSeverity::action);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, "zero-amount");
}

records::Receipt receipt(std::string id, std::string date) {
  records::Receipt r;
  r.id = std::move(id);
  r.kind = "income";
  // The date is copied here because the next line moves it away.
  r.invoiceDate = date;
  r.serviceDate = std::move(date);
  return r;
}

elster::VatStatement statement(std::string key, std::vector<elster::SummaryReportEntry> entries) {
  elster::VatStatement s;
  s.period = std::move(key);
  // The line starts with a receipt that no entry names, so a result still showing "old" was not
  // counted anew.
  s.summaryReport = {{"ATU12345678", "S", 0, {"old"}}};
  s.summaryReportEntries = std::move(entries);
  return s;
}

// A business taxed as a small business in 2025 until the limit was passed
// on 2025-06-30 by receipt "over".
struct SummaryLines : ::testing::Test {
  SummaryLines() {
    lookup.taxModels.current = "small-business";
    // "early" is dated before this limit day and the two August receipts after it, so the fixture
    // has receipts on both sides of the change.
    lookup.smallBusinessYears.ends["2025"] = {"2025-06-30", "over"};
  }
  TaxModelLookup lookup;
  std::vector<records::Receipt> live = {receipt("early", "2025-02-10"), receipt("late", "2025-08-10"),
                                        receipt("late2", "2025-08-20")};
  std::vector<elster::VatStatement> year = {statement("2025-Q1", {{"ATU12345678", "S", "early", 10000}}),
                                            statement("2025-Q3", {{"ATU12345678", "S", "late", 15050},
                                                                  {"ATU12345678", "L", "late2", 900},
                                                                  {"ATU12345678", "S", "late2", 4949}}),
                                            statement("2025-08", {})};
};

TEST_F(SummaryLines, a_quarter_keeps_its_statement_with_the_lines_counted_anew) {
  // August lies inside this range, yet its month statement is left out: a quarter takes only the
  // statement of its own key.
  const auto period = period_vat_statements(year, {"2025-07-01", "2025-09-30"}, false, live, lookup);
  ASSERT_EQ(period.size(), 1u);
  EXPECT_EQ(period[0].period, "2025-Q3");
  ASSERT_EQ(period[0].summaryReport.size(), 1u);
  // 15050 + 4949 = 19999, floored to 19900. The 900 of kind "L" has no line of that kind and is
  // not mixed into "S".
  EXPECT_EQ(period[0].summaryReport[0].baseCents, 19900);
  EXPECT_EQ(period[0].summaryReport[0].receiptIds, (std::vector<std::string>{"late", "late2"}));
}

TEST_F(SummaryLines, lines_of_small_business_receipts_disappear_from_the_period_only) {
  const auto period = period_vat_statements(year, {"2025-01-01", "2025-12-31"}, true, live, lookup);
  ASSERT_EQ(period.size(), 3u);
  EXPECT_TRUE(period[0].summaryReport.empty());
  // The input still names "old", so the counting worked on copies.
  EXPECT_EQ(year[0].summaryReport[0].receiptIds, (std::vector<std::string>{"old"}));
  EXPECT_TRUE(period_vat_statements(year, {"2025-02-01", "2025-02-28"}, false, live, lookup).empty());
}

TEST_F(SummaryLines, small_business_keys_are_the_years_still_small_at_their_start) {
  std::vector<elster::VatStatement> statements = {statement("2024-12", {}), statement("2025-Q1", {}),
                                                  statement("2026-01", {})};
  // The 2026 limit falls on the first day of the year, so that year is not small at its start;
  // 2025 ends midway and stays in.
  lookup.smallBusinessYears.ends["2026"] = {"2026-01-01", ""};
  EXPECT_EQ(small_business_period_keys(statements, lookup), (std::set<std::string>{"2024-12", "2025-Q1"}));
}

TEST(PeriodReviewSteps, credit_notes_join_the_period_until_its_last_day) {
  TaxModelLookup lookup;
  records::Receipt invoice = receipt("inv", "2025-03-01");
  lookup.replacements.emplace("cn-in", invoice);
  lookup.replacements.emplace("cn-after", invoice);
  lookup.replacements.emplace("cn-other", receipt("other", "2025-03-01"));
  // The last day still counts and the day after does not. "cn-other" is dated in time, but its
  // invoice is not in the set.
  const std::vector<records::Receipt> live = {invoice, receipt("cn-in", "2025-03-31"),
                                              receipt("cn-after", "2025-04-01"), receipt("cn-other", "2025-03-02")};
  ReceiptIdSet ids = {"inv"};
  add_credit_notes(ids, live, lookup, "2025-03-31");
  EXPECT_EQ(ids, (ReceiptIdSet{"cn-in", "inv"}));
  EXPECT_EQ(receipts_in(live, ids).size(), 2u);
  EXPECT_EQ(receipts_in(live, ids)[1].id, "cn-in");
}

}  // namespace
}  // namespace moraven::accounting
