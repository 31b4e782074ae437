/*
 * Finds the last completed period by stepping back one day from the start of the running month,
 * quarter or fiscal year, then decides whether its package is still open. The path runs from the
 * stored profile to the period, to its date range, to the exports made late enough to count, and
 * last to the question of activity. The workspace connection stays locked throughout. The coverage
 * walk depends on the query returning ranges by first day.
 */
#include "accounting/accounting_exports_due.hpp"

#include <string_view>
#include <vector>

#include "backup/report_pieces.hpp"
#include "i18n/language.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {
namespace {

// The exports that overlap the period and were made on or after its last day.
constexpr std::string_view later_exports_query =
    "SELECT period_start, period_end FROM accounting_exports\n"
    "WHERE period_start <= ?2 AND period_end >= ?1 AND substr(created_at, 1, 10) >= ?2\n"
    "ORDER BY period_start";

tax::Date day_before_month(tax::Date today, unsigned month) {
  // Stepping back from day 1 leaves month lengths and the turn of the year to the date arithmetic:
  // month 1 of 2025 gives 2024-12-31.
  return tax::add_days(tax::Date{today.year(), std::chrono::month{month}, std::chrono::day{1}}, -1);
}

std::uint8_t quarter_of(tax::Date date) { return static_cast<std::uint8_t>((tax::month_of(date) - 1) / 3 + 1); }

Result<std::vector<tax::TextRange>> later_exports(database::Connection& connection, const tax::TextRange& period) {
  auto statement = TRY(connection.prepare(later_exports_query));
  TRY(statement.bind_all({period.from, period.to}));
  std::vector<tax::TextRange> exports;
  while (TRY(statement.step())) exports.push_back({TRY(statement.text(0)), TRY(statement.text(1))});
  return exports;
}

}  // namespace

std::optional<tax::Period> due_advisor_period(const records::AccountingProfile& profile, tax::Date today) {
  if (!profile.advisorRhythm) return std::nullopt;
  if (*profile.advisorRhythm == "quarterly") {
    // On 2025-05-20 the quarter is 2, the month (2 - 1) * 3 + 1 = 4, and the day before it
    // 2025-03-31, which names the first quarter.
    const tax::Date last = day_before_month(today, (quarter_of(today) - 1) * 3 + 1);
    return tax::Period::of_quarter(tax::year_of(last), quarter_of(last));
  }
  if (*profile.advisorRhythm == "monthly") {
    const tax::Date last = day_before_month(today, tax::month_of(today));
    return tax::Period::of_month(tax::year_of(last), static_cast<std::uint8_t>(tax::month_of(last)));
  }
  // Any other rhythm text ends up here and is treated as yearly. The day before the running fiscal
  // year's first day lies in the year that was completed last.
  const tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  const auto current = tax::fiscal_year_range_of_date(settings, tax::format_iso_date(today));
  const auto first_day = current ? tax::parse_iso_date(current->from) : std::nullopt;
  if (!first_day) return std::nullopt;
  return tax::fiscal_year_of_month_key(settings, tax::format_iso_date(tax::add_days(*first_day, -1)));
}

bool exports_cover(std::span<const tax::TextRange> exports, const tax::TextRange& period) {
  // The cursor is the first day not yet covered. For January to March, an export up to 2025-02-28
  // moves it to 2025-03-01, and one from there to 2025-12-31 moves it to 2026-01-01, past the
  // period's end.
  std::string cursor = period.from;
  for (const tax::TextRange& exported : exports) {
    // Later entries start no earlier than this one, so none of them can fill the gap.
    if (exported.from > cursor) break;
    // Such an export lies wholly in days already covered; without the skip it would move the
    // cursor back.
    if (exported.to < cursor) continue;
    const auto end = tax::parse_iso_date(exported.to);
    if (!end) break;
    cursor = tax::format_iso_date(tax::add_days(*end, 1));
  }
  return cursor > period.to;
}

Result<std::optional<records::DueAccountingPeriod>> accounting_package_due(storage::Storage& storage,
                                                                          tax::Date today) {
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  const records::AccountingProfile profile = TRY(workspace::load_accounting_profile(connection));
  const auto period = due_advisor_period(profile, today);
  if (!period) return std::nullopt;
  const tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  const auto range = tax::period_date_range(*period, settings);
  if (!range) return std::nullopt;
  if (exports_cover(TRY(later_exports(connection, *range)), *range)) return std::nullopt;
  if (!TRY(backup::period_had_activity(storage, connection, range->from, range->to))) return std::nullopt;
  return records::DueAccountingPeriod{tax::period_key(*period),
                                      tax::period_label(*period, i18n::interface_language(), settings)};
}

}  // namespace moraven::accounting
