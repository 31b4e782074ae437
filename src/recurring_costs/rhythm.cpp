/*
 * Does the calendar arithmetic behind the rhythms: fixed day limits for each, steps of n periods
 * and period labels. Weeks are counted in days, the other rhythms in calendar months with the day
 * fitted to the month's length.
 */
#include "recurring_costs/rhythm.hpp"

#include <fmt/format.h>

namespace moraven::recurring_costs {

namespace {

using namespace std::chrono;

constexpr std::int64_t kMaxWeeks = 306'783'378;
constexpr std::int64_t kMaxMonths = 12 * 20'000;

// Chrono also accepts year 0, negative years and years above 9999; the labels expect four digits.
bool on_calendar(year_month_day date) { return date.ok() && date.year() >= year(1) && date.year() <= year(9999); }

}  // namespace

// A monthly bill expected on the 10th counts from the 4th to the 16th.
int step_tolerance(Rhythm rhythm) {
  switch (rhythm) {
    case Rhythm::weekly: return 1;
    case Rhythm::monthly: return 6;
    case Rhythm::quarterly: return 10;
    case Rhythm::yearly: break;
  }
  return 20;
}

int grace_days(Rhythm rhythm) {
  switch (rhythm) {
    case Rhythm::weekly: return 2;
    case Rhythm::monthly: return 5;
    case Rhythm::quarterly: return 10;
    case Rhythm::yearly: break;
  }
  return 20;
}

// The weekly branch ignores `day`. For the others even n = 0 can move the date, since it is set to
// `day` within its own month.
std::optional<tax::Date> advance_by_rhythm(Rhythm rhythm, tax::Date date, std::int64_t n, unsigned day) {
  if (n < 0) return std::nullopt;
  if (rhythm == Rhythm::weekly) {
    if (n > kMaxWeeks) return std::nullopt;
    const year_month_day next{sys_days(date) + days(7 * n)};
    if (!on_calendar(next)) return std::nullopt;
    return next;
  }
  const std::int64_t per = rhythm == Rhythm::monthly ? 1 : rhythm == Rhythm::quarterly ? 3 : 12;
  // Dividing the limit, instead of multiplying n, keeps the check itself from overflowing.
  if (n > kMaxMonths / per) return std::nullopt;
  const year_month target = year_month(date.year(), date.month()) + months(per * n);
  if (!target.ok()) return std::nullopt;
  const unsigned last = static_cast<unsigned>((target / std::chrono::last).day());
  const year_month_day next = target / std::chrono::day(std::min(std::max(day, 1U), last));
  if (!on_calendar(next)) return std::nullopt;
  return next;
}

// Negative when `b` is the earlier date.
std::int64_t days_between(tax::Date a, tax::Date b) { return (sys_days(b) - sys_days(a)).count(); }

std::string period_label(Rhythm rhythm, tax::Date date) {
  if (rhythm != Rhythm::weekly)
    return fmt::format("{:04}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
  const sys_days day{date};
  // Chrono encodes Sunday as 0; the shift makes Monday 0 and Sunday 6.
  const unsigned from_monday = (weekday(day).c_encoding() + 6) % 7;
  // An ISO week belongs to the year of its Thursday. Friday 2021-01-01 leads to 2020-12-31, 365
  // days into 2020, and 365 / 7 + 1 gives 2020-W53.
  const year_month_day thursday{day - days(from_monday) + days(3)};
  const sys_days first{thursday.year() / January / 1};
  const auto week = (sys_days(thursday) - first).count() / 7 + 1;
  return fmt::format("{:04}-W{:02}", static_cast<int>(thursday.year()), week);
}

}  // namespace moraven::recurring_costs
