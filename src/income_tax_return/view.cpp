/*
 * Collects what is known about a year's income tax and assembles it into the view and the
 * declaration. business_tax_figures joins the profile, the profit previews and the recorded
 * assessments; the result is converted to the estimate's own type and goes both into the
 * declaration and into the computation, so the two rest on the same numbers. The view uses stored
 * inputs if there are any, and otherwise a proposal carried over from the year before. The task
 * functions at the end wrap these steps for the commands, and saving reads the view back from
 * storage.
 */
#include "income_tax_return/view.hpp"

#include <cmath>
#include <limits>

#include "database/query.hpp"
#include "elster_filing/vast_documents.hpp"
#include "income_tax/year_report.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "tax_calendar/trade_tax_inputs.hpp"
#include "tax_calendar/trade_tax_return.hpp"
#include "tax_events/current_assessments.hpp"
#include "workspace/bodies.hpp"

namespace moraven::income_tax_return {

namespace {

// The first match in list order wins. The pointer leads into the caller's vector and is valid only
// as long as that is; null means that no such notice is recorded.
const tax_events::Assessment* first_assessment(const std::vector<tax_events::RecordedAssessment>& assessments,
                                               std::string_view tax, std::int32_t year) {
  for (const tax_events::RecordedAssessment& recorded : assessments) {
    if (recorded.assessment.tax == tax && recorded.assessment.year == year) return &recorded.assessment;
  }
  return nullptr;
}

// The rate is a percentage and the result is rounded down to a whole cent: 89,200 at 400 gives
// 356,800, and 89,255 at 410.5 gives 366,391 from 366,391.775.
std::int64_t estimated_trade_tax(std::int64_t measure_cents, double rate) {
  const double tax = std::floor(static_cast<double>(measure_cents) * rate / 100);
  // NaN fails every comparison, so it would slip past the limit below into the cast, which is
  // undefined for it.
  if (std::isnan(tax)) return 0;
  // The limit rounds up to 2^63 as a double, a value that no longer fits. That is why equality is
  // capped too.
  if (tax >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(tax);
}

// These letters are the keys under which each person's tax documents are loaded.
std::vector<std::string> persons_of(const records::IncomeTaxInputs& inputs) {
  if (inputs.personB) return {"a", "b"};
  return {"a"};
}

}  // namespace

Result<BusinessTaxFigures> business_tax_figures(storage::Storage& storage, std::int32_t year) {
  const workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
  const records::AccountingProfile& profile = settings.accountingProfile;
  BusinessTaxFigures figures;
  // Without an activity there is no business to report, so the figures go back with their defaults
  // and no preview is computed.
  if (!profile.activity) return figures;
  figures.activity = *profile.activity;
  figures.description = profile.businessDescription;
  const std::vector<tax_calendar::FiscalYearPreview> previews =
      TRY(tax_calendar::euer_previews_of_year(storage, year));
  // The profit is known only if there is at least one preview and each one has a profit. With one
  // at 30,000 and another without, the year is open and reports 0, not the partial sum of 30,000.
  bool known = !previews.empty();
  std::int64_t profit = 0;
  for (const tax_calendar::FiscalYearPreview& entry : previews) {
    if (!entry.preview || !entry.preview->profitCents) {
      known = false;
      continue;
    }
    profit += *entry.preview->profitCents;
  }
  figures.state = known ? ProfitState::known : ProfitState::open;
  figures.profitCents = known ? profit : 0;
  if (figures.activity != "trade") return figures;

  const std::vector<tax_events::RecordedAssessment> assessments =
      TRY(tax_events::read_tax_assessments(storage));
  const std::optional<country::de::TradeTaxReturn> computed =
      TRY(tax_calendar::trade_tax_inputs_by_year(storage, year, previews));
  // Without a computed return there are no trade figures at all, even if a notice has been
  // recorded.
  if (!computed) return figures;
  TradeTaxFigures trade;
  trade.earningsCents = computed->earningsCents;
  // A recorded notice takes precedence over the computed measure, and the flag keeps the source
  // visible.
  if (const auto* measure = first_assessment(assessments, "trade-measure", year)) {
    trade.measureFromNotice = true;
    trade.measureCents = measure->assessedCents;
  } else {
    trade.measureCents = computed->measureCents;
  }
  // The assessed tax comes first, then an estimate from the profile's rate. With neither, the
  // amount stays at its default and is not marked as estimated.
  if (const auto* due = first_assessment(assessments, "trade", year)) {
    trade.tradeTaxCents = due->assessedCents;
  } else if (profile.tradeTaxRate) {
    trade.estimated = true;
    // A rate that is negative, infinite or NaN counts as 0, so the estimate becomes 0 but is still
    // marked as one.
    trade.rate =
        std::isfinite(*profile.tradeTaxRate) && *profile.tradeTaxRate > 0 ? *profile.tradeTaxRate : 0;
    // Uses the measure chosen above, so an estimate can rest on a measure from a notice; the
    // measure has to be settled first.
    trade.tradeTaxCents = estimated_trade_tax(trade.measureCents, trade.rate);
  }
  figures.tradeTax = trade;
  return figures;
}

Result<std::int64_t> business_home_office_days(storage::Storage& storage, std::int32_t year) {
  const workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
  const records::AccountingProfile& profile = settings.accountingProfile;
  std::int64_t days = 0;
  // The days are kept by report period, so the year's total is the sum over its periods. A period
  // without an entry, or without a number of days, adds nothing.
  for (const tax::PeriodDescription& period :
       tax::report_periods_of_year(tax::fiscal_settings_of(profile), year)) {
    if (auto entry = profile.years.find(period.key); entry != profile.years.end())
      days += entry->second.homeOfficeDays.value_or(0);
  }
  return days;
}

std::optional<country::de::BusinessFigures> estimate_figures_of(const BusinessTaxFigures& figures) {
  if (figures.state == ProfitState::no_business) return std::nullopt;
  country::de::BusinessFigures business;
  // An open profit is left unset instead of passing on the 0 it is stored as, so that unknown does
  // not look like a year without profit.
  if (figures.state == ProfitState::known) business.profitCents = figures.profitCents;
  business.activity = figures.activity;
  business.description = figures.description;
  if (figures.tradeTax) {
    country::de::BusinessTradeTax trade;
    trade.earningsCents = figures.tradeTax->earningsCents;
    // The multiplier is passed on only where the tax was estimated from it; an assessed amount
    // goes without one.
    if (figures.tradeTax->estimated) trade.multiplier = figures.tradeTax->rate;
    trade.tradeTaxCents = figures.tradeTax->tradeTaxCents;
    trade.measureCents = figures.tradeTax->measureCents;
    business.tradeTax = trade;
  }
  return business;
}

std::optional<country::de::BusinessFigures> partner_figures_of(const records::IncomeTaxInputs& inputs) {
  // Business figures left in the inputs have no effect once the second person is gone.
  if (!inputs.personB || !inputs.partnerBusiness) return std::nullopt;
  return country::de::business_figures_of(*inputs.partnerBusiness);
}

Result<IncomeTaxDeclaration> income_tax_declaration_xml(
    storage::Storage& storage, std::int32_t year, const records::IncomeTaxInputs& inputs,
    const std::optional<country::de::BusinessFigures>& own,
    const std::optional<country::de::BusinessFigures>& partner) {
  const std::int64_t days = TRY(business_home_office_days(storage, year));
  IncomeTaxDeclaration declaration = build_income_tax_record(year, inputs, own, partner, days);
  // One person with a non-empty result is enough to add the stop, and a declaration with any stop
  // is refused by build_income_tax_transfer.
  for (const std::string& person : persons_of(inputs)) {
    const std::vector<std::string> documents = TRY(load_tax_documents(storage, year, person));
    if (!elster_filing::read_prefilled_tax_data(documents).empty())
      add_stop(declaration.stops, IncomeTaxStop::documents);
  }
  return declaration;
}

Result<IncomeTaxView> income_tax_overview(storage::Storage& storage, std::int32_t year,
                                          const std::optional<records::IncomeTaxInputs>& inputs,
                                          bool proposed) {
  const BusinessTaxFigures figures = TRY(business_tax_figures(storage, year));
  const std::int64_t prepayments = TRY(income_tax::income_tax_year_report(storage, year));
  const std::int64_t days = TRY(business_home_office_days(storage, year));
  IncomeTaxView view;
  view.year = year;
  view.inputs = inputs;
  view.proposed = proposed;
  // A proposal is shown for editing only: it gets no estimate, stops or missing items until it is
  // saved or previewed.
  if (inputs && !proposed) {
    const auto own = estimate_figures_of(figures);
    const auto partner = partner_figures_of(*inputs);
    IncomeTaxDeclaration declaration = TRY(income_tax_declaration_xml(storage, year, *inputs, own, partner));
    view.estimate = country::de::compute_income_tax(year, *inputs, own, partner, prepayments);
    view.stops = std::move(declaration.stops);
    view.missing = std::move(declaration.missing);
  }
  // Tips are given even without inputs, worked out from an empty set.
  view.tips = country::de::allowance_notes(year, inputs.value_or(records::IncomeTaxInputs{}), days);
  const workspace::WorkspaceSettings settings = TRY(workspace::current_workspace_state(storage));
  view.businessTaxNumber = backup::tax_number_of_inputs(settings.state());
  view.idProblems = backup::id_number_problems(inputs, view.businessTaxNumber);
  {
    // The block limits how long the connection is held: it is released before the assessments are
    // read, since that call goes to the storage itself.
    auto guard = TRY(storage.lock_workspace_connection());
    if (inputs && inputs->personB)
      view.partnerRequested =
          TRY(latest_partner_request(guard.connection(), inputs->personB->idNumber)).has_value();
    view.documents = TRY(list_tax_documents(guard.connection(), year));
  }
  const std::vector<tax_events::RecordedAssessment> assessments =
      TRY(tax_events::read_tax_assessments(storage));
  // The notice is copied, because the pointer leads into a list that ends with this function.
  if (const auto* notice = first_assessment(assessments, "income", year)) view.notice = *notice;
  view.childBenefitCents = country::de::child_benefit_of_year(year);
  return view;
}

Result<IncomeTaxView> income_tax_view_of_year(storage::Storage& storage, std::int32_t year) {
  std::optional<records::IncomeTaxInputs> stored = TRY(load_income_tax_inputs(storage, year));
  if (stored) return income_tax_overview(storage, year, stored, false);
  // Only the year directly before is tried: 2026 can take over 2025 but not 2024. If that is empty
  // too, the view still counts as proposed, just without inputs.
  std::optional<records::IncomeTaxInputs> previous = TRY(load_income_tax_inputs(storage, year - 1));
  if (previous) previous = carry_over_income_tax_inputs(*previous, year);
  return income_tax_overview(storage, year, previous, true);
}

Result<IncomeTaxView> income_tax_return_task(storage::Storage& storage, std::int32_t year) {
  return with_disk_text(income_tax_view_of_year(storage, year));
}

Result<IncomeTaxView> income_tax_preview_task(storage::Storage& storage, std::int32_t year,
                                              const records::IncomeTaxInputs& inputs) {
  // Passing false treats the unsaved inputs like stored ones, so the estimate and stops are
  // computed although nothing is written.
  return with_disk_text(income_tax_overview(storage, year, inputs, false));
}

Result<IncomeTaxView> save_income_tax_inputs_task(storage::Storage& storage, std::int32_t year,
                                                  const std::optional<records::IncomeTaxInputs>& inputs) {
  // A failed store returns here, so the view below never presents inputs that were not saved.
  TRY(with_disk_text(store_income_tax_inputs(storage, year, inputs)));
  return with_disk_text(income_tax_view_of_year(storage, year));
}

Result<std::optional<records::IncomeTaxInputs>> income_tax_previous_task(storage::Storage& storage,
                                                                         std::int32_t year) {
  std::optional<records::IncomeTaxInputs> previous =
      TRY(with_disk_text(load_income_tax_inputs(storage, year - 1)));
  // No inputs for the previous year is a normal, empty answer and not an error.
  if (!previous) return std::nullopt;
  return carry_over_income_tax_inputs(*previous, year);
}

}  // namespace moraven::income_tax_return
