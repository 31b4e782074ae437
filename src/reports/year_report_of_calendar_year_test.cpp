// The VAT statements of a calendar year gathered from its fiscal years.
#include "reports/year_report_of_calendar_year.hpp"

#include <gtest/gtest.h>

#include "reports/test_support.hpp"

namespace moraven::reports {
namespace {

using LoadYearReport = test::ReportWorkspace;

// Returns the period keys in the order of the vector, so that one comparison checks completeness,
// duplicates and order together.
std::vector<std::string> periods_of(const std::vector<elster::VatStatement>& statements) {
  std::vector<std::string> keys;
  for (const auto& statement : statements) keys.push_back(statement.period);
  return keys;
}

const std::vector<std::string> months_of_2025 = {"2025-01", "2025-02", "2025-03", "2025-04",
                                                 "2025-05", "2025-06", "2025-07", "2025-08",
                                                 "2025-09", "2025-10", "2025-11", "2025-12"};
const std::vector<std::string> quarters_of_2025 = {"2025-Q1", "2025-Q2", "2025-Q3", "2025-Q4"};

TEST_F(LoadYearReport, gives_the_year_its_quarters_and_its_months_in_key_order) {
  // Both dates lie in March, so the one amount has to show up in the year and again in the third
  // month.
  paid_expense(1, "2025-03-02", "2025-03-05");
  const auto statements = load_year_report(storage(), 2025);
  ASSERT_TRUE(statements) << statements.error();
  ASSERT_TRUE(statements->year);
  EXPECT_EQ(statements->year->period, "2025");
  EXPECT_EQ(statements->year->balance.taxCents, -1900);
  EXPECT_EQ(periods_of(statements->quarters), quarters_of_2025);
  EXPECT_EQ(periods_of(statements->months), months_of_2025);
  // With all twelve months present in key order, index 2 is 2025-03.
  EXPECT_EQ(statements->months[2].balance.taxCents, -1900);
}

TEST_F(LoadYearReport, puts_together_the_two_fiscal_years_that_share_the_calendar_year) {
  records::AccountingProfile profile;
  // Fiscal years now run from July to June, so January to June 2025 and July to December 2025
  // belong to different ones. Each half gets one expense.
  profile.fiscalYearStartMonth = 7;
  set_profile(profile);
  paid_expense(1, "2025-03-02", "2025-03-05");
  paid_expense(2, "2025-09-02", "2025-09-05");
  const auto statements = load_year_report(storage(), 2025);
  ASSERT_TRUE(statements) << statements.error();
  ASSERT_TRUE(statements->year);
  // -1900 from each fiscal year; a result of -1900 would mean that one of them was left out.
  EXPECT_EQ(statements->year->balance.taxCents, -3800);
  EXPECT_EQ(periods_of(statements->months), months_of_2025);
  EXPECT_EQ(periods_of(statements->quarters), quarters_of_2025);
  // Index 8 is 2025-09, a month of the later fiscal year placed behind those of the earlier one.
  EXPECT_EQ(statements->months[8].balance.taxCents, -1900);
}

TEST_F(LoadYearReport, takes_the_report_data_it_is_given_for_its_fiscal_year) {
  auto data = report_year_data(storage(), "2025");
  ASSERT_TRUE(data) << data.error();
  // The labels mark this data, so the statements below show whether they came from it or were
  // worked out again.
  data->vatAnnual[0].label = "given";
  data->vatReturns[0].label = "given";
  // Stored after the report data was made: the given data knows nothing of it.
  paid_expense(1, "2025-01-02", "2025-01-05");
  const KeyedReportData cached{"2025", std::move(*data)};
  const auto statements = load_year_report(storage(), 2025, &cached);
  ASSERT_TRUE(statements) << statements.error();
  EXPECT_EQ(statements->year->label, "given");
  EXPECT_EQ(statements->months[0].label, "given");
  EXPECT_EQ(statements->months[0].balance.taxCents, 0);

  // The same marked data under a key that does not match 2025: it has to be ignored, and the
  // expense stored meanwhile now counts with -1900.
  const KeyedReportData other{"2024", cached.data};
  const auto computed = load_year_report(storage(), 2025, &other);
  ASSERT_TRUE(computed) << computed.error();
  EXPECT_EQ(computed->months[0].balance.taxCents, -1900);
}

}  // namespace
}  // namespace moraven::reports
