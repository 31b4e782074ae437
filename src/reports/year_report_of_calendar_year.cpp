/*
 * Puts together the VAT statements of a calendar year from the reports of the fiscal years that
 * hold its first and last day. Each report comes from the cache when its key matches and is
 * computed otherwise; its statements are then filtered, merged by period and split into quarters
 * and months.
 */
#include "reports/year_report_of_calendar_year.hpp"

#include <map>
#include <vector>

#include "tax/period.hpp"
#include "tax/profile_settings.hpp"
#include "workspace/settings.hpp"

namespace moraven::reports {

namespace {

// The guard ends with this function, so its lock is not held while the reports are computed.
Result<tax::FiscalYearSettings> fiscal_year_settings(storage::Storage& storage) {
  auto guard = TRY(storage.lock_workspace_connection());
  return tax::fiscal_settings_of(TRY(workspace::load_accounting_profile(guard.connection())));
}

// The keys of the fiscal years holding the first and the last day of the year, once each.
std::vector<std::string> fiscal_years_of(const tax::FiscalYearSettings& settings, const std::string& year) {
  // With a July start, 2025 yields the keys "2025" and "2026"; with a calendar fiscal year both
  // days give "2025", which is kept once.
  std::vector<std::string> keys;
  for (const std::string& date : {year + "-01-01", year + "-12-31"}) {
    const auto period = tax::fiscal_year_of_month_key(settings, date);
    if (!period) continue;
    std::string key = tax::period_key(*period);
    if (std::ranges::find(keys, key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

Result<elster::YearVatStatements> load_year_report(storage::Storage& storage, std::int32_t year,
                                                   const KeyedReportData* cached) {
  const tax::FiscalYearSettings settings = TRY(fiscal_year_settings(storage));
  const std::string year_text = std::to_string(year);
  const std::string prefix = year_text + "-";
  elster::YearVatStatements statements;
  std::map<std::string, elster::VatStatement> periods;
  for (const std::string& key : fiscal_years_of(settings, year_text)) {
    std::optional<ReportData> computed;
    if (cached == nullptr || cached->key != key) computed = TRY(report_year_data(storage, key));
    const ReportData& data = computed ? *computed : cached->data;
    // A report may also hold statements of an adjoining calendar year, which the prefix drops. For
    // a period found in both reports the later one replaces the earlier, whereas the annual
    // statement below is kept from the first report that has it.
    for (const auto& statement : data.vatReturns)
      if (statement.period.starts_with(prefix)) periods.insert_or_assign(statement.period, statement);
    if (statements.year) continue;
    const auto annual = std::ranges::find(data.vatAnnual, year_text, &elster::VatStatement::period);
    if (annual != data.vatAnnual.end()) statements.year = *annual;
  }
  std::vector<elster::VatStatement> ordered;
  // The map hands the periods over sorted by key, months before quarters, since digits sort before
  // "Q".
  for (auto& [key, statement] : periods) ordered.push_back(std::move(statement));
  std::tie(statements.quarters, statements.months) = tax::split_quarter_keys(
      std::move(ordered), [](const elster::VatStatement& s) -> std::string_view { return s.period; });
  return statements;
}

}  // namespace moraven::reports
