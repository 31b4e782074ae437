/*
 * Reduces the loaded annual figures to the four values of the summary. A year without a tax figure
 * counts as 0 cents.
 */
#include "elster_filing/annual_summary.hpp"

#include "elster_filing/annual_figures.hpp"

namespace moraven::elster_filing {

Result<VatAnnualSummary> vat_annual_summary(storage::Storage& storage, std::int32_t year) {
  const AnnualVatFigures figures = TRY(load_annual_vat_figures(storage, year));
  VatAnnualSummary summary;
  summary.taxCents = figures.obligations.statement.balance.taxCents.value_or(0);
  summary.prepaymentsCents = figures.obligations.prepaymentsCents;
  // Negative when more was prepaid than the year's tax: 3800 less 5000 gives -1200.
  summary.closingCents = summary.taxCents - summary.prepaymentsCents;
  summary.changed = figures.obligations.changed;
  return summary;
}

}  // namespace moraven::elster_filing
