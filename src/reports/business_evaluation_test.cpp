/*
 * Checks the business evaluation on rows built in memory, without a workspace. The helper paid
 * makes a settled row worth 10000 net cents, so the expected sums are multiples of that figure,
 * and tests then alter single fields to reach a particular branch. Most of the cases ask for March
 * 2025, once with a fiscal year that starts in July and otherwise with the default settings.
 */
#include "reports/business_evaluation.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "i18n/translate.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"

namespace moraven::reports {
namespace {

// A payment row of a receipt of 100 euros net (119 gross) paid in euros on `paid`.
tax::SettledReceipt paid(std::string kind, std::string category, std::string paid_on) {
  tax::SettledReceipt row;
  row.receipt = receipts::testing_support::sample_expense();
  row.receipt.kind = std::move(kind);
  row.receipt.category = std::move(category);
  row.receipt.invoiceDate = paid_on;
  row.receipt.status = "Abgelegt";
  // Whole euros, while the report sums cents: 119 gross gives 100 net, which the tests expect as
  // 10000.
  row.paidAmountEur = 119;
  row.paymentDate = std::move(paid_on);
  return row;
}

// The group must be one of the report's cost groups, as the search result is dereferenced
// unchecked.
const BwaGroup& cost(const BwaReport& report, std::string_view group) {
  return *std::ranges::find(report.costs, group, &BwaGroup::group);
}

const tax::FiscalYearSettings calendar_years{};

// The comparison with the full JSON text also fixes the order of the fields and of the cost
// groups, and shows that groups without payments are still listed.
TEST(BusinessEvaluation, an_empty_workspace_has_revenue_seven_zero_cost_groups_and_a_zero_result) {
  const auto report = evaluate_business({}, calendar_years, "2025-03").value();
  EXPECT_EQ(records::write_json(report),
            R"({"revenue":{"group":"revenue","monthCents":0,"yearCents":0,"previousCents":0},"costs":[)"
            R"({"group":"goods","monthCents":0,"yearCents":0,"previousCents":0},)"
            R"({"group":"personnel","monthCents":0,"yearCents":0,"previousCents":0},)"
            R"({"group":"premises","monthCents":0,"yearCents":0,"previousCents":0},)"
            R"({"group":"vehicles","monthCents":0,"yearCents":0,"previousCents":0},)"
            R"({"group":"marketing","monthCents":0,"yearCents":0,"previousCents":0},)"
            R"({"group":"office","monthCents":0,"yearCents":0,"previousCents":0},)"
            R"({"group":"other","monthCents":0,"yearCents":0,"previousCents":0}],)"
            R"("result":{"group":"result","monthCents":0,"yearCents":0,"previousCents":0},"unconverted":0})");
}

// "Telefon" is only part of a known category and "büro" differs in case, so both fall to "other",
// as does the empty text.
TEST(BusinessEvaluation, categories_fall_into_their_groups_by_their_exact_text) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Kfz-Leasing", "vehicles"}, {"Telefon & Internet", "office"}, {"Telefon", "other"},
      {"büro", "other"},           {"", "other"},                    {"Wareneinkauf", "goods"},
      {"Sozialabgaben", "personnel"}, {"Arbeitszimmer", "premises"}, {"Geschenke", "marketing"}};
  for (const auto& [category, group] : cases) EXPECT_EQ(bwa_cost_group(category), group) << category;
}

TEST(BusinessEvaluation, net_amounts_count_in_the_month_the_fiscal_year_to_date_and_the_year_before) {
  // With a July start, March 2025 gives a year to date from 2024-07-01 to 2025-03-31 and a
  // previous span from 2023-07-01 to 2024-03-31. The rows sit on or near these edges; 2023-06-30
  // is one day too early.
  tax::FiscalYearSettings july{};
  july.startMonth = 7;
  const std::vector<tax::SettledReceipt> rows{
      paid("income", "Dienstleistung", "2025-03-10"),   // month and year
      paid("income", "Dienstleistung", "2024-07-01"),   // year only
      paid("income", "Dienstleistung", "2024-03-31"),   // previous span
      paid("income", "Dienstleistung", "2023-06-30"),   // before everything
      paid("expense", "Software", "2025-02-01"),        // office, year
      paid("expense", "Kfz-Leasing", "2025-03-31"),     // vehicles, month and year
  };
  const auto report = evaluate_business(rows, july, "2025-03").value();
  EXPECT_EQ(report.revenue.monthCents, 10000);
  EXPECT_EQ(report.revenue.yearCents, 20000);
  EXPECT_EQ(report.revenue.previousCents, 10000);
  EXPECT_EQ(cost(report, "office").yearCents, 10000);
  EXPECT_EQ(cost(report, "office").monthCents, 0);
  EXPECT_EQ(cost(report, "vehicles").monthCents, 10000);
  // The month has 10000 revenue less 10000 for vehicles. The year has 20000 less 10000 each for
  // office and vehicles, so both results are zero.
  EXPECT_EQ(report.result.monthCents, 0);
  EXPECT_EQ(report.result.yearCents, 0);
  EXPECT_EQ(report.result.previousCents, 10000);
}

TEST(BusinessEvaluation, assets_tax_payments_quotes_drafts_and_asset_sales_never_count) {
  std::vector<tax::SettledReceipt> rows;
  rows.push_back(paid("expense", "Büro", "2025-03-02"));
  // The asset excludes this row in the expense branch, before any amount is worked out.
  rows.back().receipt.asset = records::Asset{.usefulLifeYears = 3};
  rows.push_back(paid("expense", "Büro", "2025-03-02"));
  rows.back().receipt.taxPayment = records::TaxPayment{};
  rows.push_back(paid("income", "Dienstleistung", "2025-03-02"));
  rows.back().receipt.invoiceData = records::parse_json(R"({"documentType":"quote"})").value();
  rows.push_back(paid("expense", "Büro", "2025-03-02"));
  // Without a payment date the row has no day to be counted on and is skipped first of all.
  rows.back().paymentDate.reset();
  const auto report = evaluate_business(rows, calendar_years, "2025-03").value();
  EXPECT_EQ(report.revenue.monthCents, 0);
  EXPECT_EQ(cost(report, "office").monthCents, 0);
}

TEST(BusinessEvaluation, a_payment_without_euro_amount_is_counted_only_inside_the_fiscal_year_to_date) {
  // The first date lies in the span from January to March 2025. The second lies after March 2024
  // and before January 2025, so it belongs to neither span and must not raise the count.
  std::vector<tax::SettledReceipt> rows{paid("expense", "Büro", "2025-02-02"), paid("expense", "Büro", "2024-12-02")};
  for (auto& row : rows) {
    row.receipt.currency = "USD";
    // A foreign currency with no paid euro amount leaves the row without cents, whatever its
    // category.
    row.paidAmountEur.reset();
  }
  const auto report = evaluate_business(rows, calendar_years, "2025-03").value();
  EXPECT_EQ(report.unconverted, 1u);
  EXPECT_EQ(cost(report, "office").yearCents, 0);
  EXPECT_EQ(cost(report, "office").previousCents, 0);
}

TEST(BusinessEvaluation, a_month_that_names_no_month_is_refused) {
  // "2025-13" has the right length and is refused because no fiscal year is found for it; the
  // other texts already fail the length check.
  for (const char* month : {"2025-13", "", "2025", "März"}) {
    const auto report = evaluate_business({}, calendar_years, month);
    ASSERT_FALSE(report) << month;
    EXPECT_EQ(report.error(), i18n::translate("core-storage.reportYearInvalid")) << month;
  }
}

}  // namespace
}  // namespace moraven::reports
