/*
 * Collects the business figures of one year into a set of facts and lets income_tax_handover_lines
 * turn them into rows. The settings are read first, because the country decides whether the other
 * loads happen. The fiscal-year previews follow, since the profits, the periods checked for a sent
 * EÜR and the trade tax all build on them. A load that fails ends the function with its error, so
 * no half-filled hand-over comes out.
 */
#include "tax_calendar/income_tax_handover.hpp"

#include <string>
#include <utility>
#include <vector>

#include "backup/report_pieces.hpp"
#include "income_tax/year_report.hpp"
#include "reports/report_year.hpp"
#include "tax_calendar/filings.hpp"
#include "tax_calendar/trade_tax_return.hpp"
#include "tax_events/current_assessments.hpp"
#include "vault/filing_events.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {

Result<std::optional<income_tax::IncomeTaxHandover>> income_tax_handover(storage::Storage& storage,
                                                                         std::int32_t year) {
  // A negative year wraps far above the last report year and is refused too.
  TRY(reports::check_report_year(static_cast<std::uint32_t>(year)));
  const workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
  const records::AccountingProfile& profile = settings.accountingProfile;
  if (profile.country != "DE") return std::nullopt;

  const std::vector<FiscalYearPreview> previews = TRY(euer_previews_of_year(storage, year));
  income_tax::HandoverFacts facts;
  facts.year = year;
  facts.rate = profile.tradeTaxRate;
  facts.description = profile.businessDescription;
  facts.activity = profile.activity;
  std::vector<tax::PeriodDescription> periods;
  for (const FiscalYearPreview& entry : previews) {
    periods.push_back(entry.period);
    // A period without a preview still adds an empty entry, so periodProfits keeps the order and
    // length of periods and a missing profit isn't taken for zero.
    facts.periodProfits.push_back(entry.preview ? entry.preview->profitCents : std::nullopt);
  }
  facts.prepaymentsCents = TRY(income_tax::income_tax_year_report(storage, year));
  facts.euerSent = euer_sent_for_periods(periods, TRY(vault::load_workspace_filings(storage)));
  facts.taxNumber = backup::invoice_tax_number(settings.invoiceProfile);
  for (tax_events::RecordedAssessment& recorded : TRY(tax_events::read_tax_assessments(storage)))
    facts.assessments.push_back(std::move(recorded.assessment));
  // Other activities leave tradeTax unset, even when a trade-tax notice is among the assessments.
  if (profile.activity == "trade") facts.tradeTax = TRY(trade_tax_inputs_by_year(storage, year, previews));
  return income_tax::income_tax_handover_lines(facts);
}

}  // namespace moraven::tax_calendar
