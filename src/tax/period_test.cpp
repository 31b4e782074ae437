/*
 * Pins down how period keys, fiscal-year settings and calendar dates map to one another. A key
 * text is parsed into a Period, which together with FiscalYearSettings gives a date range, an
 * owning fiscal year or the list of periods inside one. A fiscal year carries the number of the
 * calendar year it ends in, and a change of start month can leave a cut year, keyed with -R when
 * its plain number is already taken. Expected error texts come from the translation catalog,
 * except in the test that spells out the German messages.
 */
#include "tax/period.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "i18n/translate.hpp"

namespace moraven::tax {
namespace {

// Looked up at each call, so the expected text follows the interface language in force at that
// moment.
std::string invalid_text() { return i18n::translate("core-accounting.periodInvalid"); }

TEST(PeriodKeys, reads_the_four_key_forms) {
  struct Case {
    std::string_view key;
    Period period;
  };
  // The year needs its four digits in the key: "0999-01" reads as January of year 999.
  for (const Case& c :
       {Case{"2025", Period::of_year(2025)}, Case{"2025-R", Period::short_year(2025)},
        Case{"2025-Q4", Period::of_quarter(2025, 4)}, Case{"2025-12", Period::of_month(2025, 12)},
        Case{"0999-01", Period::of_month(999, 1)}}) {
    Result<Period> period = parse_period_key(c.key);
    // ASSERT leaves the test here on failure, so the next line does not dereference a result
    // without a value.
    ASSERT_TRUE(period.has_value()) << c.key;
    EXPECT_EQ(*period, c.period) << c.key;
  }
}

// Near misses matter here: "2025-1" lacks the second month digit, "2025-r" and "2025-q1" have the
// wrong case, and " 2025" and "2025 " show that blanks are not trimmed.
TEST(PeriodKeys, refuses_every_other_text_with_the_invalid_period_message) {
  for (std::string_view key :
       {"2025-Q5", "2025-13", "2025-00", "2025-1", "2025-r", "25", "2025-", "2025-Q", "+025", " 2025",
        "2025-Q1x", "2025-Q0", "2025-q1", "", "abcd", "2025-RR", "2025 "}) {
    Result<Period> period = parse_period_key(key);
    ASSERT_FALSE(period.has_value()) << key;
    EXPECT_EQ(period.error(), invalid_text()) << key;
  }
}

// The caller passes the upper bound, so "4" passes with 4 while "5" does not. A leading zero is
// fine within two digits ("01" gives 1), but "012" is refused for its length although its value
// would fit.
TEST(StatementPeriod, accepts_one_or_two_digits_up_to_the_largest_number) {
  struct Case {
    std::string_view digits;
    std::uint8_t largest;
    std::optional<std::uint8_t> number;  // none: refused
  };
  for (const Case& c :
       {Case{"4", 4, 4}, Case{"12", 12, 12}, Case{"01", 12, 1}, Case{"0", 4, std::nullopt},
        Case{"5", 4, std::nullopt}, Case{"13", 12, std::nullopt}, Case{"1a", 12, std::nullopt},
        Case{"", 12, std::nullopt}, Case{"012", 12, std::nullopt}, Case{"-1", 12, std::nullopt},
        Case{"\xd9\xa1", 12, std::nullopt}}) {
    Result<std::uint8_t> number = check_statement_period(c.digits, c.largest);
    if (c.number) {
      ASSERT_TRUE(number.has_value()) << c.digits;
      EXPECT_EQ(*number, *c.number) << c.digits;
    } else {
      ASSERT_FALSE(number.has_value()) << c.digits;
      EXPECT_EQ(number.error(), invalid_text()) << c.digits;
    }
  }
}

TEST(PeriodKeys, explain_their_failures_in_the_interface_language) {
  i18n::reset_interface_language();
  // A translation equal to its own key counts as a missing catalog entry; the fixed German texts
  // below could not match then, so the test is skipped.
  if (i18n::translate(i18n::Language::de, "core-accounting.periodInvalid") ==
      "core-accounting.periodInvalid") {
    GTEST_SKIP() << "the German catalog lacks the period messages";
  }
  EXPECT_EQ(parse_period_key("2025-Q5").error(), "Der Zeitraum ist ung\u00fcltig.");
  // With a February start the fiscal year turns on 1 February, inside the quarter from January to
  // March, so no single year holds that quarter.
  EXPECT_EQ(period_date_range(Period::of_quarter(2025, 1), FiscalYearSettings::of(2, {})).error(),
            "Das Quartal liegt in zwei Wirtschaftsjahren \u2013 bitte Monate w\u00e4hlen.");
}

TEST(PeriodKeys, writes_keys_that_read_back) {
  for (std::string_view key : {"2025", "2025-R", "2025-Q1", "2025-07", "1000-12"}) {
    EXPECT_EQ(period_key(*parse_period_key(key)), key);
  }
  // Writing does not pad the year to four digits, which is why the round trip above begins at year
  // 1000.
  EXPECT_EQ(period_key(Period::of_year(999)), "999");
}

// One row of the range table; the name appears only in failure messages, and `to` is not looked at
// when `from` is empty.
struct RangeCase {
  const char* name;
  FiscalYearSettings settings;
  std::string_view key;
  std::string_view from;  // empty: the period fails
  std::string_view to;
};

// Passes the month on unchecked, which lets a later test build settings with start months 0 and
// 13.
FiscalYearSettings starting(unsigned month, std::vector<FiscalYearChange> changes = {}) {
  return FiscalYearSettings::of(month, std::move(changes));
}

TEST(PeriodRanges, follow_the_start_month_and_its_changes) {
  // With a July start, 2025 runs from 2024-07-01 to 2025-06-30. Switching to January in 2025 cuts
  // the following year to July through December 2025; "2025" is taken by then, so the cut year is
  // 2025-R. Switching from January to July instead cuts the year to January through June 2025,
  // which keeps the plain key 2025 and leaves no short year.
  std::vector<RangeCase> cases = {
      {"calendar year", starting(1), "2025", "2025-01-01", "2025-12-31"},
      {"calendar year has no short year", starting(1), "2025-R", "", ""},
      {"calendar quarter", starting(1), "2025-Q2", "2025-04-01", "2025-06-30"},
      {"February month", starting(1), "2024-02", "2024-02-01", "2024-02-29"},
      {"July start", starting(7), "2025", "2024-07-01", "2025-06-30"},
      {"July start quarter", starting(7), "2025-Q1", "2025-01-01", "2025-03-31"},
      {"July start to January", starting(7, {{2025, 1}}), "2025", "2024-07-01", "2025-06-30"},
      {"short year after switching to January", starting(7, {{2025, 1}}), "2025-R", "2025-07-01",
       "2025-12-31"},
      {"year after switching to January", starting(7, {{2025, 1}}), "2026", "2026-01-01", "2026-12-31"},
      {"January start to July", starting(1, {{2025, 7}}), "2025", "2025-01-01", "2025-06-30"},
      {"no short year when the cut year is keyed", starting(1, {{2025, 7}}), "2025-R", "", ""},
      {"year after switching to July", starting(1, {{2025, 7}}), "2026", "2025-07-01", "2026-06-30"},
  };
  for (const RangeCase& c : cases) {
    // The key is dereferenced unchecked, so each row needs a key that parses; a failing row must
    // fail in the range step.
    Result<TextRange> range = period_date_range(*parse_period_key(c.key), c.settings);
    if (c.from.empty()) {
      ASSERT_FALSE(range.has_value()) << c.name;
      EXPECT_EQ(range.error(), invalid_text()) << c.name;
    } else {
      ASSERT_TRUE(range.has_value()) << c.name;
      EXPECT_EQ(range->from, c.from) << c.name;
      EXPECT_EQ(range->to, c.to) << c.name;
    }
  }
}

// Quarters begin in January, April, July and October. A February start matches none of them, and
// then even April to June is refused, although it lies wholly within February 2025 to January
// 2026.
TEST(PeriodRanges, refuse_quarters_across_fiscal_years) {
  for (std::string_view key : {"2025-Q1", "2025-Q2", "2025-Q3", "2025-Q4"}) {
    Result<TextRange> range = period_date_range(*parse_period_key(key), starting(2));
    ASSERT_FALSE(range.has_value()) << key;
    EXPECT_EQ(range.error(), i18n::translate("core-accounting.quarterAcrossFiscalYears"));
  }
}

TEST(FiscalYears, containing_a_date_is_cut_short_where_a_change_applies) {
  // Dereferences both steps unchecked, so it takes only valid dates and settings that yield a
  // fiscal year.
  auto span = [](FiscalYearSettings settings, std::string_view date) {
    return to_text_range(*fiscal_year_containing(settings, *parse_iso_date(date)));
  };
  EXPECT_EQ(span(starting(1, {{2025, 7}}), "2025-01-01"), (TextRange{"2025-01-01", "2025-06-30"}));
  EXPECT_EQ(span(starting(1, {{2025, 7}}), "2025-08-01"), (TextRange{"2025-07-01", "2026-06-30"}));
  EXPECT_EQ(span(starting(7, {{2025, 1}}), "2025-08-01"), (TextRange{"2025-07-01", "2025-12-31"}));
  // The last day still belongs to the old year: with an April start, 2025-03-31 closes the year
  // begun on 2024-04-01.
  EXPECT_EQ(span(starting(4), "2025-03-31"), (TextRange{"2024-04-01", "2025-03-31"}));
}

TEST(FiscalYears, a_start_month_outside_the_year_gives_no_fiscal_year) {
  EXPECT_FALSE(fiscal_year_containing(starting(0), *parse_iso_date("2025-05-01")).has_value());
  EXPECT_FALSE(fiscal_year_containing(starting(13), *parse_iso_date("2025-05-01")).has_value());
  // One bad change spoils the settings as a whole: month 14 in 2020 leaves a date in 2025 without
  // a fiscal year, although the base start month is valid.
  EXPECT_FALSE(fiscal_year_containing(starting(1, {{2020, 14}}), *parse_iso_date("2025-05-01")).has_value());
}

TEST(FiscalYears, months_and_quarters_belong_to_the_fiscal_year_of_their_first_day) {
  EXPECT_EQ(fiscal_year_of_period(Period::of_month(2025, 2), starting(7)), Period::of_year(2025));
  EXPECT_EQ(fiscal_year_of_period(Period::of_month(2025, 8), starting(7)), Period::of_year(2026));
  // The fourth quarter begins on 2025-10-01, inside the cut year from July to December 2025, so it
  // belongs to the short year.
  EXPECT_EQ(fiscal_year_of_period(Period::of_quarter(2025, 4), starting(7, {{2025, 1}})),
            Period::short_year(2025));
  EXPECT_EQ(fiscal_year_of_period(Period::of_month(2025, 3), starting(1, {{2025, 7}})),
            Period::of_year(2025));
  // A period that is already a year comes back unchanged, even though a plain January start has no
  // short year.
  EXPECT_EQ(fiscal_year_of_period(Period::short_year(2025), starting(1)), Period::short_year(2025));
  // Text after the month is ignored here, but the month needs two digits, so "2025-3-17" gives
  // none.
  EXPECT_EQ(fiscal_year_of_month_key(starting(7), "2025-02-17"), Period::of_year(2025));
  EXPECT_EQ(fiscal_year_of_month_key(starting(7), "2025-3-17"), std::nullopt);
  EXPECT_EQ(fiscal_year_range_of_date(starting(7), "2025-08"), (TextRange{"2025-07-01", "2026-06-30"}));
  EXPECT_EQ(fiscal_year_range_of_date(starting(7), "2025-13-01"), std::nullopt);
}

std::vector<std::string> keys_of(const std::vector<Period>& periods) {
  std::vector<std::string> keys;
  for (const Period& period : periods) keys.push_back(period_key(period));
  return keys;
}

// The order is the year itself, then its quarters, then its months by date. A February start
// yields no quarters, and the six-month short year yields two. A year that the settings do not
// contain gives an empty list.
TEST(FiscalYears, list_their_quarters_only_when_quarters_fit) {
  EXPECT_EQ(keys_of(periods_of_fiscal_year(Period::of_year(2025), starting(1))),
            (std::vector<std::string>{"2025", "2025-Q1", "2025-Q2", "2025-Q3", "2025-Q4", "2025-01",
                                      "2025-02", "2025-03", "2025-04", "2025-05", "2025-06", "2025-07",
                                      "2025-08", "2025-09", "2025-10", "2025-11", "2025-12"}));
  EXPECT_EQ(keys_of(periods_of_fiscal_year(Period::of_year(2025), starting(7))),
            (std::vector<std::string>{"2025", "2024-Q3", "2024-Q4", "2025-Q1", "2025-Q2", "2024-07",
                                      "2024-08", "2024-09", "2024-10", "2024-11", "2024-12", "2025-01",
                                      "2025-02", "2025-03", "2025-04", "2025-05", "2025-06"}));
  EXPECT_EQ(
      keys_of(periods_of_fiscal_year(Period::of_year(2025), starting(2))),
      (std::vector<std::string>{"2025", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06", "2024-07",
                                "2024-08", "2024-09", "2024-10", "2024-11", "2024-12", "2025-01"}));
  EXPECT_EQ(keys_of(periods_of_fiscal_year(Period::short_year(2025), starting(7, {{2025, 1}}))),
            (std::vector<std::string>{"2025-R", "2025-Q3", "2025-Q4", "2025-07", "2025-08", "2025-09",
                                      "2025-10", "2025-11", "2025-12"}));
  EXPECT_TRUE(periods_of_fiscal_year(Period::short_year(2025), starting(1)).empty());
}

// Quarter and month keys that parse elsewhere get an empty TextRange, the same answer as "abc"; no
// error tells the two cases apart.
TEST(PeriodRangeOfKey, gives_ranges_to_years_only) {
  EXPECT_EQ(period_range_of_key("2025", starting(7)), (TextRange{"2024-07-01", "2025-06-30"}));
  EXPECT_EQ(period_range_of_key("2025", starting(1)), (TextRange{"2025-01-01", "2025-12-31"}));
  for (std::string_view key : {"2025-R", "2025-Q1", "2025-03", "2025-13", "abc"}) {
    EXPECT_EQ(period_range_of_key(key, starting(1)), TextRange{}) << key;
  }
}

TEST(MonthStartDate, reads_any_text_that_begins_with_a_year_and_month) {
  EXPECT_EQ(month_start_date("2025-02"), parse_iso_date("2025-02-01"));
  EXPECT_EQ(month_start_date("2025-03-17"), parse_iso_date("2025-03-01"));
  // The last text is seven bytes long, like a proper year and month, so a length check alone would
  // not refuse it.
  for (std::string_view text : {"2025-0", "20250301", "2025-3-17", "2025-13-01", "2025-\xc3\xa4"}) {
    EXPECT_EQ(month_start_date(text), std::nullopt) << text;
  }
}

TEST(SplitQuarterKeys, keeps_the_order_of_both_parts) {
  std::vector<std::string> entries = {"2025-01", "2025-12", "2025-Q1", "2025-Q2"};
  auto [quarters, others] =
      split_quarter_keys(entries, [](const std::string& key) -> std::string_view { return key; });
  EXPECT_EQ(quarters, (std::vector<std::string>{"2025-Q1", "2025-Q2"}));
  EXPECT_EQ(others, (std::vector<std::string>{"2025-01", "2025-12"}));
}

// 31 January plus one month lands on 28 February, and two months from 2024-12-31 also cross into
// the next year. Parsing does not clamp: 2025-02-29 is refused.
TEST(Dates, add_months_clamps_the_day) {
  EXPECT_EQ(format_iso_date(add_months_clamped(*parse_iso_date("2025-01-31"), 1)), "2025-02-28");
  EXPECT_EQ(format_iso_date(add_months_clamped(*parse_iso_date("2024-12-31"), 2)), "2025-02-28");
  EXPECT_FALSE(parse_iso_date("2025-02-29").has_value());
  EXPECT_FALSE(parse_iso_date("2025-02-1").has_value());
}

}  // namespace
}  // namespace moraven::tax
