#pragma once
// Period keys ("2025", "2025-R", "2025-Q1", "2025-03") and fiscal years under
// the company's fiscal-year start month and its changes over time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "tax/dates.hpp"

namespace moraven::tax {

enum class PeriodKind : std::uint8_t { year = 0, short_fiscal_year = 1, quarter = 2, month = 3 };

struct Period {
  PeriodKind kind = PeriodKind::year;
  // The quarter (1 to 4) or the month (1 to 12); 0 for a year or short year.
  std::uint8_t number = 0;
  std::int32_t year = 0;
  friend bool operator==(const Period&, const Period&) = default;

  static Period of_year(std::int32_t year) { return {PeriodKind::year, 0, year}; }
  static Period short_year(std::int32_t year) { return {PeriodKind::short_fiscal_year, 0, year}; }
  static Period of_quarter(std::int32_t year, std::uint8_t quarter) {
    return {PeriodKind::quarter, quarter, year};
  }
  static Period of_month(std::int32_t year, std::uint8_t month) { return {PeriodKind::month, month, year}; }
};

// A change of the start month: the fiscal year that would begin in `year`
// under the month in force before is cut short, and from then on fiscal
// years begin in `startMonth`.
struct FiscalYearChange {
  std::int32_t year = 0;
  unsigned startMonth = 1;
  friend bool operator==(const FiscalYearChange&, const FiscalYearChange&) = default;
};

struct FiscalYearSettings {
  unsigned startMonth = 1;
  // In ascending year order.
  std::vector<FiscalYearChange> changes;

  // Calendar years: January, no changes.
  static FiscalYearSettings calendar() { return {}; }
  // Sorts the changes by year (a later entry of the same year wins).
  static FiscalYearSettings of(unsigned start_month, std::vector<FiscalYearChange> changes);
  bool is_calendar_year() const { return startMonth == 1 && changes.empty(); }
};

// Reads a key; anything else fails with "core-accounting.periodInvalid".
Result<Period> parse_period_key(std::string_view key);
// The quarter or month number of a key: one or two ASCII digits naming 1 to
// `largest`; anything else fails with "core-accounting.periodInvalid".
Result<std::uint8_t> check_statement_period(std::string_view digits, std::uint8_t largest);
std::string period_key(const Period& period);

// The fiscal year that contains the date; none when a start month lies
// outside 1 to 12.
std::optional<DateSpan> fiscal_year_containing(const FiscalYearSettings& settings, Date date);

// The days of a year or short-year period; none for a quarter or month and
// for a short year that the settings do not produce.
std::optional<DateSpan> fiscal_year_dates(const FiscalYearSettings& settings, const Period& period);

// The year or short-year period of the fiscal year that contains the first
// day of a quarter or month; a year or short year comes back unchanged.
std::optional<Period> fiscal_year_of_period(const Period& period, const FiscalYearSettings& settings);

// The first day of the month of a text that begins with YYYY-MM; none for
// any other text.
std::optional<Date> month_start_date(std::string_view text);

std::optional<Period> fiscal_year_of_month_key(const FiscalYearSettings& settings,
                                               std::string_view date_text);
std::optional<TextRange> fiscal_year_range_of_date(const FiscalYearSettings& settings,
                                                   std::string_view date_text);

// The days of any period. Fails with "core-accounting.periodInvalid", or for a
// quarter that does not fit the fiscal year with
// "core-accounting.quarterAcrossFiscalYears".
Result<TextRange> period_date_range(const Period& period, const FiscalYearSettings& settings);

// The fiscal year itself, its quarters when they fit, then its months.
std::vector<Period> periods_of_fiscal_year(const Period& period, const FiscalYearSettings& settings);

// The range of a year or short-year key; the empty range for a quarter, a
// month, an unreadable key or a short year that does not exist.
TextRange period_range_of_key(std::string_view key, const FiscalYearSettings& settings);

// The entries of a year report, ordered by key, split into quarters and the
// rest; both keep their order.
template <class Entry, class KeyOf>
std::pair<std::vector<Entry>, std::vector<Entry>> split_quarter_keys(std::vector<Entry> entries,
                                                                     KeyOf key_of) {
  std::pair<std::vector<Entry>, std::vector<Entry>> parts;
  for (Entry& entry : entries) {
    std::string_view key = key_of(entry);
    (key.find("-Q") != std::string_view::npos ? parts.first : parts.second).push_back(std::move(entry));
  }
  return parts;
}

}  // namespace moraven::tax
