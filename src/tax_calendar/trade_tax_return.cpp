/*
 * Turns a calendar year into its trade-tax return: each report period of the year gets an EÜR
 * preview, and the year goes with these previews to trade_tax_inputs_by_year, whose result is
 * passed on unchanged.
 */
#include "tax_calendar/trade_tax_return.hpp"

#include "accounting/euer_preview.hpp"
#include "reports/report_year.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {

Result<std::vector<FiscalYearPreview>> euer_previews_of_year(storage::Storage& storage, std::int32_t year) {
  const auto settings = TRY(workspace::current_workspace_state(storage));
  std::vector<tax::PeriodDescription> periods =
      tax::report_periods_of_year(tax::fiscal_settings_of(settings.accountingProfile), year);
  std::vector<FiscalYearPreview> previews;
  for (tax::PeriodDescription& period : periods) {
    auto preview = accounting::euer_preview(storage, period.key);
    // A failed preview keeps its period with an empty value, so one failure does not end the loop.
    // The key has to be read before the period is moved.
    previews.push_back({std::move(period), preview ? std::optional(std::move(*preview)) : std::nullopt});
  }
  return previews;
}

Result<std::optional<country::de::TradeTaxReturn>> trade_tax_return_of_year(storage::Storage& storage,
                                                                             std::int32_t year) {
  // The cast turns a negative year into a very large number, -1 into 4294967295, so the same range
  // check refuses it.
  TRY(reports::check_report_year(static_cast<std::uint32_t>(year)));
  const auto previews = TRY(euer_previews_of_year(storage, year));
  return trade_tax_inputs_by_year(storage, year, previews);
}

}  // namespace moraven::tax_calendar
