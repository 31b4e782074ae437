/*
 * Checks names, labels and descriptions for calendar years, for years shifted to another start
 * month and for short years. Many expectations are built with i18n::translate from the expected
 * key and arguments, so they hold with or without the German catalog; literal German texts are
 * compared once german_catalog_has finds an entry. Settings come from starting(), where a change
 * such as {2025, 1} cuts short the fiscal year due to begin in 2025 and lets later ones start in
 * January.
 */
#include "tax/period_names.hpp"

#include <gtest/gtest.h>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"

namespace moraven::tax {
namespace {

using i18n::Language;

// The golden German texts need the German catalog; without its entry the
// key itself comes back and only the structure can be checked.
bool german_catalog_has(std::string_view key) { return i18n::translate(Language::de, key) != key; }

FiscalYearSettings starting(unsigned month, std::vector<FiscalYearChange> changes = {}) {
  return FiscalYearSettings::of(month, std::move(changes));
}

TEST(FiscalYearNames, name_calendar_years_only_in_full) {
  EXPECT_EQ(fiscal_year_name(Period::of_year(2025), Language::de, starting(1), NameMode::full),
            i18n::translate(Language::de, "core-accounting.calendarYear", {{"year", 2025}}));
  // The two shorter modes give none here, and period_display_name then shows the plain key.
  EXPECT_EQ(fiscal_year_name(Period::of_year(2025), Language::de, starting(1), NameMode::short_name),
            std::nullopt);
  EXPECT_EQ(fiscal_year_name(Period::of_year(2025), Language::de, starting(1), NameMode::bare_span),
            std::nullopt);
  if (german_catalog_has("core-accounting.calendarYear")) {
    EXPECT_EQ(period_label(Period::of_year(2025), Language::de, starting(1)), "Jahr 2025");
  }
}

TEST(FiscalYearNames, name_shifted_years_by_their_two_calendar_years) {
  // Start month 7 makes 2025 the year from 2024-07-01 to 2025-06-30.
  EXPECT_EQ(fiscal_year_name(Period::of_year(2025), Language::de, starting(7), NameMode::bare_span),
            "2024/25");
  // 2009 % 100 is 9, so this catches a lost leading zero.
  EXPECT_EQ(fiscal_year_name(Period::of_year(2009), Language::de, starting(7), NameMode::bare_span),
            "2008/09");
  EXPECT_EQ(fiscal_year_name(Period::of_year(2025), Language::de, starting(7), NameMode::full),
            i18n::translate(Language::de, "core-accounting.fiscalYear", {{"from", "2024"}, {"to", "25"}}));
  if (german_catalog_has("core-accounting.fiscalYear") &&
      german_catalog_has("core-accounting.fiscalYearName")) {
    EXPECT_EQ(period_label(Period::of_year(2025), Language::de, starting(7)), "Wirtschaftsjahr 2024/25");
    EXPECT_EQ(period_display_name(Language::de, "2025", starting(7), NameMode::short_name), "WJ 2024/25");
    EXPECT_EQ(period_display_name(Language::de, "2025", starting(7), NameMode::full),
              "Wirtschaftsjahr 2024/25");
  }
}

TEST(FiscalYearNames, name_short_years_by_their_span) {
  // The year up to 2025-06-30 stays whole. The next one starts on 2025-07-01 and is cut to end on
  // 2025-12-31, as January is the start month from then on.
  FiscalYearSettings settings = starting(7, {{2025, 1}});
  std::string span = i18n::translate(Language::de, "core-accounting.span",
                                     {{"from", format_day_month(Language::de, "2025-07-01")},
                                      {"to", i18n::format_date(Language::de, "2025-12-31")}});
  EXPECT_EQ(fiscal_year_name(Period::short_year(2025), Language::de, settings, NameMode::full),
            i18n::translate(Language::de, "core-accounting.shortFiscalYear", {{"span", span}}));
  // For a short year bare_span shares the wording of the short name.
  EXPECT_EQ(fiscal_year_name(Period::short_year(2025), Language::de, settings, NameMode::bare_span),
            i18n::translate(Language::de, "core-accounting.shortFiscalYearName", {{"span", span}}));
  if (german_catalog_has("core-accounting.shortFiscalYear") &&
      german_catalog_has("core-accounting.dayMonth")) {
    EXPECT_EQ(period_label(Period::short_year(2025), Language::de, settings),
              "Rumpfwirtschaftsjahr 01.07.\u201331.12.2025");
    EXPECT_EQ(period_display_name(Language::de, "2025-R", settings, NameMode::short_name),
              "Rumpf-WJ 01.07.\u201331.12.2025");
  }
  // A short year that starts in the calendar year before its end names its first day in full.
  std::string across = i18n::translate(Language::de, "core-accounting.span",
                                       {{"from", i18n::format_date(Language::de, "2025-10-01")},
                                        {"to", i18n::format_date(Language::de, "2026-03-31")}});
  // The year that begins on 2025-10-01 is cut by the new start month April and ends on 2026-03-31.
  // It contains 2026-01-01, so its key is the plain 2026 and not a short-year key.
  EXPECT_EQ(
      fiscal_year_name(Period::of_year(2026), Language::de, starting(10, {{2025, 4}}), NameMode::short_name),
      i18n::translate(Language::de, "core-accounting.shortFiscalYearName", {{"span", across}}));
  if (german_catalog_has("core-accounting.shortFiscalYearName")) {
    // The change takes hold on 2025-01-01 itself, so the year runs to 2025-06-30 and, as it holds
    // 1 January, has the key "2025" without "-R".
    EXPECT_EQ(period_display_name(Language::de, "2025", starting(1, {{2025, 7}}), NameMode::short_name),
              "Rumpf-WJ 01.01.–30.06.2025");
  }
}

TEST(PeriodDisplayNames, keep_the_key_where_there_is_no_name) {
  // 2025-Q1 and 2025-03 parse but have no fiscal-year name, 2025-13 and abc do not parse, and
  // 2025-R parses but does not exist under calendar years.
  for (std::string_view key : {"2025-Q1", "2025-03", "2025-13", "abc", "2025-R"}) {
    EXPECT_EQ(period_display_name(Language::de, key, starting(1), NameMode::short_name), key);
  }
  EXPECT_EQ(period_display_name(Language::de, "2025", starting(1), NameMode::short_name), "2025");
  EXPECT_EQ(period_display_name(Language::de, "2025", starting(7), NameMode::bare_span), "2024/25");
}

TEST(PeriodLabels, name_quarters_and_months) {
  // Quarter and month labels do not depend on the settings; start month 1 merely fills the
  // parameter.
  EXPECT_EQ(period_label(Period::of_quarter(2025, 3), Language::de, starting(1)),
            i18n::translate(Language::de, "core-accounting.quarter", {{"quarter", 3}, {"year", 2025}}));
  if (german_catalog_has("core-accounting.quarter") && german_catalog_has("core-accounting.july")) {
    EXPECT_EQ(period_label(Period::of_quarter(2025, 3), Language::de, starting(1)), "3. Quartal 2025");
    EXPECT_EQ(period_label(Period::of_month(2025, 7), Language::de, starting(1)), "Juli 2025");
  }
}

TEST(DescribePeriod, describes_periods_with_a_range_and_drops_the_others) {
  // describe_period reads the interface language instead of taking one, and the expectations below
  // are in German.
  i18n::reset_interface_language();
  std::optional<PeriodDescription> year = describe_period(starting(7), Period::of_year(2025));
  ASSERT_TRUE(year.has_value());
  EXPECT_EQ(year->key, "2025");
  EXPECT_EQ(year->from, "2024-07-01");
  EXPECT_EQ(year->to, "2025-06-30");
  EXPECT_EQ(year->label, period_label(Period::of_year(2025), Language::de, starting(7)));
  EXPECT_EQ(year->name, period_display_name(Language::de, "2025", starting(7), NameMode::short_name));
  // 2025-01-01 falls in the fiscal year from 2024-02-01 to 2025-01-31, whose ends miss the quarter
  // borders, so the quarter has no range.
  EXPECT_EQ(describe_period(starting(2), Period::of_quarter(2025, 1)), std::nullopt);
  EXPECT_EQ(describe_period(starting(1), Period::short_year(2025)), std::nullopt);
  std::optional<PeriodDescription> month = describe_period(starting(1), Period::of_month(2025, 3));
  ASSERT_TRUE(month.has_value());
  EXPECT_EQ(month->name, "2025-03");
}

TEST(ReportPeriods, list_the_year_and_its_short_year_where_they_end_in_it) {
  // 2025-R has no range under calendar years and drops out.
  EXPECT_EQ(report_periods_of_year(starting(1), 2025).size(), 1u);
  std::vector<PeriodDescription> switched = report_periods_of_year(starting(7, {{2025, 1}}), 2025);
  // 2025 ends on 2025-06-30 and 2025-R on 2025-12-31, so both belong to the list.
  ASSERT_EQ(switched.size(), 2u);
  EXPECT_EQ(switched[0].key, "2025");
  EXPECT_EQ(switched[1].key, "2025-R");
  EXPECT_EQ(switched[1].from, "2025-07-01");
}

TEST(DescribePeriod, writes_its_five_texts_in_order) {
  PeriodDescription description{"2025-Q1", "2025-01-01", "2025-03-31", "1. Quartal 2025", "2025-Q1"};
  // Compares the whole text, which pins the order of the fields in record_form as well as their
  // names.
  EXPECT_EQ(
      records::write_json(description),
      R"({"key":"2025-Q1","from":"2025-01-01","to":"2025-03-31","label":"1. Quartal 2025","name":"2025-Q1"})");
  EXPECT_EQ(records::read_json<PeriodDescription>(records::write_json(description)), description);
}

TEST(FormatDayMonth, writes_day_and_month_or_keeps_the_text) {
  EXPECT_EQ(format_day_month(Language::de, "2025-12-31"),
            i18n::translate(Language::de, "core-accounting.dayMonth", {{"day", "31"}, {"month", "12"}}));
  if (german_catalog_has("core-accounting.dayMonth")) {
    EXPECT_EQ(format_day_month(Language::de, "2025-12-31"), "31.12.");
    EXPECT_EQ(format_day_month(Language::de, "2025-07-01"), "01.07.");
  }
  // A date followed by a time is refused too: the whole text has to be a date.
  for (std::string_view text : {"2025-12-31T10:00", "31.12.2025", ""}) {
    EXPECT_EQ(format_day_month(Language::de, text), text);
  }
}

}  // namespace
}  // namespace moraven::tax
