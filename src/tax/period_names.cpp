/*
 * Builds the display texts of periods from catalog entries. fiscal_year_name resolves a period to
 * its days and picks the wording by the shape of that span: a calendar year, twelve months across
 * two years, or a short year. period_label and period_display_name wrap it and fall back to the
 * key when there is no name. describe_period joins both with the day range and takes the language
 * from the interface, while the naming functions receive it as an argument.
 */
#include "tax/period_names.hpp"

#include <fmt/format.h>

#include <array>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"

namespace moraven::tax {

namespace {

// period_label indexes this with the month number minus one, so the entries must stay in calendar
// order.
constexpr std::array<std::string_view, 12> month_keys = {
    "core-accounting.january", "core-accounting.february", "core-accounting.march",
    "core-accounting.april",   "core-accounting.may",      "core-accounting.june",
    "core-accounting.july",    "core-accounting.august",   "core-accounting.september",
    "core-accounting.october", "core-accounting.november", "core-accounting.december"};

bool runs_january_to_december(const DateSpan& span) {
  return month_of(span.first) == 1 && day_of(span.first) == 1 && month_of(span.last) == 12 &&
         day_of(span.last) == 31 && span.first.year() == span.last.year();
}

// A June end gives 6 % 12 + 1 = 7, which equals a July start. A short year from October to March
// gives 4 against 10 and is left out.
bool twelve_months_across_years(const DateSpan& span) {
  return span.first.year() < span.last.year() && month_of(span.first) == month_of(span.last) % 12 + 1;
}

}  // namespace

std::optional<std::string> fiscal_year_name(const Period& period, i18n::Language language,
                                            const FiscalYearSettings& settings, NameMode mode) {
  std::optional<DateSpan> span = fiscal_year_dates(settings, period);
  if (!span) return std::nullopt;
  if (runs_january_to_december(*span)) {
    switch (mode) {
      case NameMode::full:
        return i18n::translate(language, "core-accounting.calendarYear", {{"year", year_of(span->last)}});
      case NameMode::short_name:
      case NameMode::bare_span:
        return std::nullopt;
    }
    return std::nullopt;
  }
  if (twelve_months_across_years(*span)) {
    std::string from = fmt::format("{}", year_of(span->first));
    // The remainder of a negative year is negative; adding 100 brings it back into 0 to 99. 2009
    // gives 9, padded to "09".
    std::string to = fmt::format("{:02}", ((year_of(span->last) % 100) + 100) % 100);
    switch (mode) {
      case NameMode::full:
        return i18n::translate(language, "core-accounting.fiscalYear", {{"from", from}, {"to", to}});
      case NameMode::short_name:
        return i18n::translate(language, "core-accounting.fiscalYearName", {{"from", from}, {"to", to}});
      case NameMode::bare_span:
        return fmt::format("{}/{}", from, to);
    }
    return std::nullopt;
  }
  // What is left is a short year, whichever kind the period has: a change from January to July in
  // 2025 makes the plain year 2025 end on 2025-06-30. The first day drops its year when both days
  // share one.
  std::string first = format_iso_date(span->first);
  std::string from = span->first.year() == span->last.year() ? format_day_month(language, first)
                                                             : i18n::format_date(language, first);
  std::string to = i18n::format_date(language, format_iso_date(span->last));
  std::string text = i18n::translate(language, "core-accounting.span", {{"from", from}, {"to", to}});
  switch (mode) {
    case NameMode::full:
      return i18n::translate(language, "core-accounting.shortFiscalYear", {{"span", text}});
    // A short year has no slash form, so the bare span uses the short name.
    case NameMode::short_name:
    case NameMode::bare_span:
      return i18n::translate(language, "core-accounting.shortFiscalYearName", {{"span", text}});
  }
  return std::nullopt;
}

std::string period_label(const Period& period, i18n::Language language, const FiscalYearSettings& settings) {
  switch (period.kind) {
    case PeriodKind::year:
    case PeriodKind::short_fiscal_year:
      return fiscal_year_name(period, language, settings, NameMode::full).value_or(period_key(period));
    case PeriodKind::quarter:
      return i18n::translate(language, "core-accounting.quarter",
                             {{"quarter", period.number}, {"year", period.year}});
    case PeriodKind::month: {
      // Keeps the index below inside month_keys, as a Period can be built with any number.
      if (period.number < 1 || period.number > 12) return period_key(period);
      std::string month(i18n::translate(language, month_keys[period.number - 1u]));
      return i18n::translate(language, "core-accounting.month", {{"month", month}, {"year", period.year}});
    }
  }
  return period_key(period);
}

std::optional<PeriodDescription> describe_period(const FiscalYearSettings& settings, const Period& period) {
  // Also settles whether the period exists: a short year that the settings lack ends here.
  Result<TextRange> range = period_date_range(period, settings);
  if (!range) return std::nullopt;
  i18n::Language language = i18n::interface_language();
  std::string key = period_key(period);
  // A quarter, a month or a full calendar year has no short name and gets its key here.
  std::string name = period_display_name(language, key, settings, NameMode::short_name);
  return PeriodDescription{key, range->from, range->to, period_label(period, language, settings),
                           std::move(name)};
}

std::vector<PeriodDescription> report_periods_of_year(const FiscalYearSettings& settings, std::int32_t year) {
  std::vector<PeriodDescription> descriptions;
  std::string prefix = fmt::format("{}", year);
  // 2025-R starts the day after 2025 ends, so this order is also the order in time.
  for (const Period& period : {Period::of_year(year), Period::short_year(year)}) {
    std::optional<PeriodDescription> description = describe_period(settings, period);
    if (description && description->to.starts_with(prefix)) descriptions.push_back(std::move(*description));
  }
  return descriptions;
}

std::string period_display_name(i18n::Language language, std::string_view key,
                                const FiscalYearSettings& settings, NameMode mode) {
  Result<Period> period = parse_period_key(key);
  if (!period) return std::string(key);
  switch (period->kind) {
    case PeriodKind::year:
    case PeriodKind::short_fiscal_year:
      return fiscal_year_name(*period, language, settings, mode).value_or(std::string(key));
    case PeriodKind::quarter:
    case PeriodKind::month:
      return std::string(key);
  }
  return std::string(key);
}

std::string format_day_month(i18n::Language language, std::string_view date_text) {
  std::optional<Date> date = parse_iso_date(date_text);
  if (!date) return std::string(date_text);
  return i18n::translate(
      language, "core-accounting.dayMonth",
      {{"day", fmt::format("{:02}", day_of(*date))}, {"month", fmt::format("{:02}", month_of(*date))}});
}

}  // namespace moraven::tax
