#pragma once
// How periods are named for the user: fiscal-year names, labels, the short
// names of the period pickers and the day-and-month form of a date.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.hpp"
#include "records/json_form.hpp"
#include "tax/period.hpp"

namespace moraven::tax {

enum class NameMode : std::uint8_t {
  full = 0,        // Wirtschaftsjahr 2024/25, Jahr 2025
  short_name = 1,  // WJ 2024/25
  bare_span = 2,   // 2024/25
};

// What a period picker receives for one period.
struct PeriodDescription {
  std::string key;
  std::string from;
  std::string to;
  std::string label;
  std::string name;
  friend bool operator==(const PeriodDescription&, const PeriodDescription&) = default;
};

constexpr auto record_form(records::FormOf<PeriodDescription>) {
  return records::record(
      "PeriodDescription", records::Strict, records::always("key", &PeriodDescription::key),
      records::always("from", &PeriodDescription::from), records::always("to", &PeriodDescription::to),
      records::always("label", &PeriodDescription::label), records::always("name", &PeriodDescription::name));
}

// The name of a year or short-year period; none for a quarter or month, for
// a calendar year outside the full mode, and for a year the settings lack.
std::optional<std::string> fiscal_year_name(const Period& period, i18n::Language language,
                                            const FiscalYearSettings& settings, NameMode mode);

std::string period_label(const Period& period, i18n::Language language, const FiscalYearSettings& settings);

// None for a period without a range (its error text is dropped).
std::optional<PeriodDescription> describe_period(const FiscalYearSettings& settings, const Period& period);

// The year and the short fiscal year of a year, where they exist and end in it.
std::vector<PeriodDescription> report_periods_of_year(const FiscalYearSettings& settings, std::int32_t year);

// The short name of a key; the key itself where there is no name.
std::string period_display_name(i18n::Language language, std::string_view key,
                                const FiscalYearSettings& settings, NameMode mode);

// "01.07." for 2025-07-01 in German; any text that is no date comes back unchanged.
std::string format_day_month(i18n::Language language, std::string_view date_text);

}  // namespace moraven::tax
