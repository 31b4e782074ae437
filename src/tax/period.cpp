/*
 * Maps period keys to spans of days, and dates back to the fiscal year they fall in. The
 * fiscal-year logic rests on fiscal_year_containing, which replays the start-month changes up to a
 * date and returns the span around it. fiscal_year_dates asks it about 1 January to resolve a year
 * key, and year_period_of turns a span back into a period. A fiscal year is thus named after the
 * calendar year it ends in. No state is kept between calls, but the changes must be in ascending
 * year order.
 */
#include "tax/period.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "i18n/translate.hpp"

namespace moraven::tax {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string period_invalid() { return i18n::translate("core-accounting.periodInvalid"); }

bool valid_month(unsigned month) { return month >= 1 && month <= 12; }

// True when the year starts in month 1, 4, 7 or 10 and ends in month 3, 6, 9 or 12, so that
// calendar quarters fill it. A February start gives (2 - 1) % 3 = 1 and fails.
bool quarter_aligned(const DateSpan& span) {
  unsigned first = month_of(span.first);
  unsigned last = month_of(span.last);
  return (first - 1) % 3 == 0 && last % 3 == 0;
}

// Quarter 3 starts in month (3 - 1) * 3 + 1 = 7. The number is not checked here: callers test it
// first or ask ok() on the result.
Date first_day_of(const Period& period) {
  unsigned month = period.kind == PeriodKind::quarter ? (period.number - 1u) * 3u + 1u : period.number;
  return Date{std::chrono::year{period.year}, std::chrono::month{month}, std::chrono::day{1}};
}

// Reverses fiscal_year_dates: 2025-07-01 to 2025-12-31 holds no 1 January and becomes 2025-R,
// while 2025-01-01 to 2025-06-30 stays a plain 2025 although it is just as short.
Period year_period_of(const DateSpan& span) {
  bool short_year =
      !(month_of(span.first) == 1 && day_of(span.first) == 1) && span.first.year() == span.last.year();
  return short_year ? Period::short_year(year_of(span.last)) : Period::of_year(year_of(span.last));
}

// std::chrono::year holds -32767 to 32767; one year stays free at either end for the steps to the
// year before and after.
bool year_in_calendar_range(std::int32_t year) { return year >= -32766 && year <= 32766; }

}  // namespace

FiscalYearSettings FiscalYearSettings::of(unsigned start_month, std::vector<FiscalYearChange> changes) {
  // A plain sort could swap two entries of one year; fiscal_year_containing applies them in turn,
  // so their given order matters.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const FiscalYearChange& a, const FiscalYearChange& b) { return a.year < b.year; });
  return FiscalYearSettings{start_month, std::move(changes)};
}

Result<Period> parse_period_key(std::string_view key) {
  if (key.size() < 4 || !std::all_of(key.begin(), key.begin() + 4, is_digit)) return fail(period_invalid());
  std::int32_t year = (key[0] - '0') * 1000 + (key[1] - '0') * 100 + (key[2] - '0') * 10 + (key[3] - '0');
  if (key.size() == 4) return Period::of_year(year);
  if (key.size() == 6 && key.substr(4) == "-R") return Period::short_year(year);
  // Tested before the month form, which has the same length and the same dash: "Q1" read as a
  // month would fail the digit check.
  if (key.size() == 7 && key.substr(4, 2) == "-Q") {
    return Period::of_quarter(year, TRY(check_statement_period(key.substr(6), 4)));
  }
  if (key.size() == 7 && key[4] == '-') {
    return Period::of_month(year, TRY(check_statement_period(key.substr(5), 12)));
  }
  return fail(period_invalid());
}

Result<std::uint8_t> check_statement_period(std::string_view digits, std::uint8_t largest) {
  if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), is_digit))
    return fail(period_invalid());
  unsigned number = 0;
  for (char c : digits) number = number * 10 + static_cast<unsigned>(c - '0');
  if (number < 1 || number > largest) return fail(period_invalid());
  return static_cast<std::uint8_t>(number);
}

std::string period_key(const Period& period) {
  switch (period.kind) {
    case PeriodKind::year:
      return fmt::format("{}", period.year);
    case PeriodKind::short_fiscal_year:
      return fmt::format("{}-R", period.year);
    case PeriodKind::quarter:
      return fmt::format("{}-Q{}", period.year, period.number);
    case PeriodKind::month:
      return fmt::format("{}-{:02}", period.year, period.number);
  }
  return {};
}

std::optional<DateSpan> fiscal_year_containing(const FiscalYearSettings& settings, Date date) {
  if (!date.ok()) return std::nullopt;
  unsigned start_month = settings.startMonth;
  std::optional<Date> cut;
  // A change takes hold on the first day of the month in force before it. With start month 7 and a
  // change to 1 in 2025, the date 2025-08-15 lies past 2025-07-01, which becomes the cut, and
  // month 1 applies from there. The first change that begins after the date ends the walk, which
  // is why the order must ascend.
  for (const FiscalYearChange& change : settings.changes) {
    if (!valid_month(start_month)) return std::nullopt;
    std::optional<Date> end = first_of_month(change.year, start_month);
    if (!end) return std::nullopt;
    if (*end > date) break;
    cut = end;
    start_month = change.startMonth;
  }
  if (!valid_month(start_month)) return std::nullopt;
  int year = year_of(date);
  std::optional<Date> this_year = first_of_month(year, start_month);
  std::optional<Date> year_before = first_of_month(year - 1, start_month);
  if (!this_year || !year_before) return std::nullopt;
  // The latest regular start on or before the date. A cut after it wins, since a short year begins
  // there: in the example 2025-01-01 gives way to 2025-07-01.
  Date start = date >= *this_year ? *this_year : *year_before;
  if (cut && *cut > start) start = *cut;
  // The next start must lie after this one. From 2025-07-01 with month 1, 2025-01-01 is too early,
  // so 2026-01-01 is taken and the year ends on 2025-12-31.
  std::optional<Date> next = first_of_month(year_of(start), start_month);
  if (next && *next <= start) next = first_of_month(year_of(start) + 1, start_month);
  if (!next) return std::nullopt;
  return DateSpan{start, add_days(*next, -1)};
}

std::optional<DateSpan> fiscal_year_dates(const FiscalYearSettings& settings, const Period& period) {
  switch (period.kind) {
    case PeriodKind::quarter:
    case PeriodKind::month:
      return std::nullopt;
    case PeriodKind::year: {
      std::optional<Date> january = first_of_month(period.year, 1);
      if (!january) return std::nullopt;
      return fiscal_year_containing(settings, *january);
    }
    case PeriodKind::short_fiscal_year: {
      std::optional<Date> january = first_of_month(period.year, 1);
      if (!january) return std::nullopt;
      std::optional<DateSpan> year = fiscal_year_containing(settings, *january);
      if (!year) return std::nullopt;
      // A short year directly follows the year of the same number and must end in that calendar
      // year too. Under calendar years the one after 2025 ends in 2026, so 2025-R has no days.
      std::optional<DateSpan> next = fiscal_year_containing(settings, add_days(year->last, 1));
      if (!next || year_of(next->last) != period.year) return std::nullopt;
      return next;
    }
  }
  return std::nullopt;
}

std::optional<Period> fiscal_year_of_period(const Period& period, const FiscalYearSettings& settings) {
  switch (period.kind) {
    case PeriodKind::year:
    case PeriodKind::short_fiscal_year:
      return period;
    case PeriodKind::quarter:
    case PeriodKind::month: {
      if (!year_in_calendar_range(period.year)) return std::nullopt;
      Date first = first_day_of(period);
      if (!first.ok()) return std::nullopt;
      // The first day decides: with start month 7, 2025-Q3 begins on 2025-07-01 and belongs to
      // fiscal year 2026.
      std::optional<DateSpan> year = fiscal_year_containing(settings, first);
      if (!year) return std::nullopt;
      return year_period_of(*year);
    }
  }
  return std::nullopt;
}

std::optional<Date> month_start_date(std::string_view text) {
  if (text.size() < 7) return std::nullopt;
  // Seven bytes that end inside a multi-byte character are no year and month;
  // the digit checks of the date reader refuse them.
  std::string first_day = std::string(text.substr(0, 7)) + "-01";
  return parse_iso_date(first_day);
}

namespace {

std::optional<DateSpan> fiscal_year_of_month_text(const FiscalYearSettings& settings,
                                                  std::string_view date_text) {
  std::optional<Date> first = month_start_date(date_text);
  if (!first) return std::nullopt;
  return fiscal_year_containing(settings, *first);
}

}  // namespace

std::optional<Period> fiscal_year_of_month_key(const FiscalYearSettings& settings,
                                               std::string_view date_text) {
  return fiscal_year_of_month_text(settings, date_text).transform(year_period_of);
}

std::optional<TextRange> fiscal_year_range_of_date(const FiscalYearSettings& settings,
                                                   std::string_view date_text) {
  return fiscal_year_of_month_text(settings, date_text).transform(to_text_range);
}

Result<TextRange> period_date_range(const Period& period, const FiscalYearSettings& settings) {
  switch (period.kind) {
    case PeriodKind::year:
    case PeriodKind::short_fiscal_year: {
      std::optional<DateSpan> span = fiscal_year_dates(settings, period);
      if (!span) return fail(period_invalid());
      return to_text_range(*span);
    }
    case PeriodKind::month: {
      if (!year_in_calendar_range(period.year) || !valid_month(period.number)) return fail(period_invalid());
      Date first = first_day_of(period);
      return to_text_range({first, add_days(add_months_clamped(first, 1), -1)});
    }
    case PeriodKind::quarter: {
      if (!year_in_calendar_range(period.year) || period.number < 1 || period.number > 4)
        return fail(period_invalid());
      Date first = first_day_of(period);
      // With a February start, 2025-Q1 begins in the year that ends on 2025-01-31 and runs past
      // that end, so it is refused with a text of its own.
      std::optional<DateSpan> year = fiscal_year_containing(settings, first);
      if (!year) return fail(period_invalid());
      if (!quarter_aligned(*year)) return fail(i18n::translate("core-accounting.quarterAcrossFiscalYears"));
      return to_text_range({first, add_days(add_months_clamped(first, 3), -1)});
    }
  }
  return fail(period_invalid());
}

std::vector<Period> periods_of_fiscal_year(const Period& period, const FiscalYearSettings& settings) {
  std::optional<DateSpan> span = fiscal_year_dates(settings, period);
  if (!span) return {};
  // With start month 7 the list for 2025 is the year, 2024-Q3 to 2025-Q2, then 2024-07 to 2025-06:
  // 17 entries.
  std::vector<Period> periods{period};
  std::chrono::year_month first{span->first.year(), span->first.month()};
  std::chrono::year_month last{span->last.year(), span->last.month()};
  if (quarter_aligned(*span)) {
    for (std::chrono::year_month at = first; at <= last; at += std::chrono::months{3}) {
      unsigned month = static_cast<unsigned>(at.month());
      periods.push_back(
          Period::of_quarter(static_cast<int>(at.year()), static_cast<std::uint8_t>((month + 2) / 3)));
    }
  }
  for (std::chrono::year_month at = first; at <= last; at += std::chrono::months{1}) {
    periods.push_back(Period::of_month(static_cast<int>(at.year()),
                                       static_cast<std::uint8_t>(static_cast<unsigned>(at.month()))));
  }
  return periods;
}

TextRange period_range_of_key(std::string_view key, const FiscalYearSettings& settings) {
  Result<Period> period = parse_period_key(key);
  if (!period) return {};
  // period_date_range would also give days for a quarter or month, so the kind is tested first.
  switch (period->kind) {
    case PeriodKind::year:
    case PeriodKind::short_fiscal_year: {
      Result<TextRange> range = period_date_range(*period, settings);
      if (!range) return {};
      return *range;
    }
    case PeriodKind::quarter:
    case PeriodKind::month:
      return {};
  }
  return {};
}

}  // namespace moraven::tax
