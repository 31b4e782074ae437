#pragma once
// The rhythms of recurring costs: how far a receipt may lie off its expected
// date, how long it may be late, and the dates n periods on.

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.hpp"
#include "tax/dates.hpp"

namespace moraven::recurring_costs {

enum class Rhythm : std::uint8_t { weekly, monthly, quarterly, yearly };

// Days either side of the expected date that still count for its period.
[[nodiscard]] int step_tolerance(Rhythm rhythm);
// Days after an expected date before its receipt counts as missing.
[[nodiscard]] int grace_days(Rhythm rhythm);

// The date n periods after `date`: for months, on `day` of the target month
// or its last day when the month is shorter. None off the calendar.
[[nodiscard]] std::optional<tax::Date> advance_by_rhythm(Rhythm rhythm, tax::Date date, std::int64_t n, unsigned day);

// The period of an expected date as marks name it: ISO week ("2025-W09") or month ("2025-03").
[[nodiscard]] std::string period_label(Rhythm rhythm, tax::Date date);

// Whole days from `a` to `b`.
[[nodiscard]] std::int64_t days_between(tax::Date a, tax::Date b);

}  // namespace moraven::recurring_costs

namespace moraven::records {
template <>
inline constexpr auto json_codes<recurring_costs::Rhythm> = codes("weekly", "monthly", "quarterly", "yearly");
}  // namespace moraven::records
