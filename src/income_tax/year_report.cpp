/*
 * Chains settings, periods and report: the accounting profile decides which periods belong to the
 * year, and TRY hands the error of either read to the caller.
 */
#include "income_tax/year_report.hpp"

#include <vector>

#include "reports/report_data.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::income_tax {

Result<std::int64_t> income_tax_year_report(storage::Storage& storage, std::int32_t year) {
  const auto settings = TRY(workspace::current_workspace_state(storage));
  std::vector<tax::PeriodDescription> periods =
      tax::report_periods_of_year(tax::fiscal_settings_of(settings.accountingProfile), year);
  // back() below needs a non-empty list, so this return has to come first.
  if (periods.empty()) return 0;
  const reports::ReportData data = TRY(reports::report_year_data(storage, periods.back().key));
  return data.report.taxPayments.incomeTaxPrepaymentsCents;
}

}  // namespace moraven::income_tax
