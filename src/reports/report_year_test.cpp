// Which years and keys a report accepts.
#include "reports/report_year.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::reports {
namespace {

// Checks both edges of the range and the values next to them. 0 and 1999 wrap round in the
// unsigned subtraction and must still be refused. The fallback 0 turns an unexpected error into a
// plain mismatch.
TEST(CheckReportYear, accepts_2000_through_2100) {
  for (std::uint32_t year : {2000u, 2025u, 2100u}) EXPECT_EQ(check_report_year(year).value_or(0), year);
  for (std::uint32_t year : {0u, 1999u, 2101u, 4294967295u}) {
    const auto checked = check_report_year(year);
    ASSERT_FALSE(checked) << year;
    EXPECT_EQ(checked.error(), i18n::translate("core-storage.reportYearInvalid"));
  }
}

TEST(ReportPeriodOfKey, takes_fiscal_years_and_short_years_the_calendar_has) {
  // A July start that changes to January with 2025 leaves July to December 2025 over as a short
  // year.
  const auto changed = tax::FiscalYearSettings::of(7, {{2025, 1}});
  const auto year = report_period_of_key(changed, "2025");
  ASSERT_TRUE(year) << year.error();
  EXPECT_EQ(year->period, tax::Period::of_year(2025));
  const auto short_year = report_period_of_key(changed, "2025-R");
  ASSERT_TRUE(short_year) << short_year.error();
  EXPECT_EQ(short_year->description.key, "2025-R");
  EXPECT_EQ(short_year->description.from, "2025-07-01");
  EXPECT_EQ(short_year->description.to, "2025-12-31");

  // "2025-R" was accepted under the changed settings above and is refused here, so whether a key
  // is valid depends on the calendar as well as on its form.
  for (std::string_view key : {"2025-Q1", "2025-03", "25", "", "2025-R"}) {
    const auto refused = report_period_of_key(tax::FiscalYearSettings::calendar(), key);
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error(), i18n::translate("core-storage.reportYearInvalid")) << key;
  }
}

}  // namespace
}  // namespace moraven::reports
