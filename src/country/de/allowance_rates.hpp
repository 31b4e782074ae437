#pragma once
// The flat rates of the allowances per year, in cents: the commuting
// allowance, the home-office flat rate, the study room, meal allowances and
// the business-trip kilometre. The business accounts and the income-tax
// estimate read the same table.

#include <algorithm>
#include <array>
#include <cstdint>

namespace moraven::country::de {

struct AllowanceRates {
  std::int32_t year = 0;
  std::int64_t commutePerKmFirst20 = 0;
  std::int64_t commutePerKmFrom21 = 0;
  std::int64_t homeOfficePerDay = 0;
  std::int64_t homeOfficeCap = 0;
  std::int64_t studyPerMonth = 0;
  std::int64_t travelDayOver8Hours = 0;
  std::int64_t travelDayOf24Hours = 0;
  std::int64_t businessKilometre = 0;
};

// clang-format off
inline constexpr std::array<AllowanceRates, 4> allowance_rates_by_year = {{
    {2024, 30, 38, 600, 126000, 10500, 1400, 2800, 30},
    {2025, 30, 38, 600, 126000, 10500, 1400, 2800, 30},
    {2026, 38, 38, 600, 126000, 10500, 1400, 2800, 30},
    {2027, 38, 38, 600, 126000, 10500, 1400, 2800, 30},
}};
// clang-format on

// The row of the year; none outside the table.
inline const AllowanceRates* allowance_rates_of(std::int32_t year) {
  auto found = std::find_if(allowance_rates_by_year.begin(), allowance_rates_by_year.end(),
                            [&](const AllowanceRates& rates) { return rates.year == year; });
  return found == allowance_rates_by_year.end() ? nullptr : &*found;
}

// The row of the year, or the newest row for a year outside the table.
inline const AllowanceRates& allowance_rates_or_newest(std::int32_t year) {
  const AllowanceRates* rates = allowance_rates_of(year);
  return rates != nullptr ? *rates : allowance_rates_by_year.back();
}

}  // namespace moraven::country::de
