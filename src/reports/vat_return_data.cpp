/*
 * Takes one VAT statement out of the computed year report and pairs it with the workspace settings
 * as they applied in the year of that period. The statement is looked up first, so an unknown
 * period fails before any settings are loaded.
 */
#include "reports/vat_return_data.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "reports/report_data.hpp"
#include "vault/timelines.hpp"

namespace moraven::reports {

Result<VatReturnFilingData> vat_return_filing_data(storage::Storage& storage, const std::filesystem::path& root,
                                                   std::string_view year, std::string_view period_key) {
  ReportData data = TRY(report_year_data(storage, year));
  auto statement = std::ranges::find(data.vatReturns, period_key, &elster::VatStatement::period);
  if (statement == data.vatReturns.end()) return fail(i18n::translate("core-accounting.elsterNoVatReturn"));

  // The settings follow the calendar year of the period, not the report's key: the fiscal year
  // 2026 can hold "2025-10", which needs those of 2025.
  workspace::WorkspaceSettings settings = TRY(workspace_settings_of_year(storage, root, period_key.substr(0, 4)));
  return VatReturnFilingData{std::move(*statement), std::move(settings)};
}

Result<workspace::WorkspaceSettings> workspace_settings_of_year(storage::Storage& storage,
                                                                const std::filesystem::path& root,
                                                                std::string_view year) {
  auto read = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  workspace::WorkspaceSettings settings = TRY(workspace::load_workspace_state(connection, root));
  // A reference into `settings`, so the two assignments below change what is returned.
  records::AccountingProfile& profile = settings.accountingProfile;
  profile.taxModel = TRY(vault::tax_model_on(connection, year, profile.taxModel));
  const vault::FieldTimeline periods = TRY(vault::vat_period_timeline(connection, profile.vatPeriod));
  // Where the timeline has no value for the year, the current VAT period is used.
  profile.vatPeriod = vault::value_on_date(periods.timeline, year).value_or(periods.current);
  return settings;
}

}  // namespace moraven::reports
