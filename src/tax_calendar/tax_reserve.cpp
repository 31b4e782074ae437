/*
 * Estimates the tax reserve of one year from the caller's profit figures and the stored tax data.
 * The year's profile data first goes through the German tax calendar, whose deadlines tell which
 * prepayments are scheduled. Scheduled amounts then take the place of the recorded ones from the
 * request, separately for income tax and trade tax. The finished inputs go to
 * estimate_tax_reserve, which may still answer none.
 */
#include "tax_calendar/tax_reserve.hpp"

#include "records/money.hpp"
#include "reports/report_year.hpp"
#include "tax_calendar/calendar_commands.hpp"

namespace moraven::tax_calendar {

namespace {

using country::de::DeadlineKind;

// found is kept apart from cents because a scheduled prepayment of zero must still displace the
// recorded figures.
struct Scheduled {
  bool found = false;
  std::int64_t cents = 0;
};

Scheduled scheduled_of(const std::vector<country::de::TaxDeadline>& deadlines, DeadlineKind kind) {
  Scheduled scheduled;
  for (const country::de::TaxDeadline& deadline : deadlines) {
    if (deadline.kind != kind) continue;
    scheduled.found = true;
    // A deadline without an amount adds nothing to the sum but has already set found.
    scheduled.cents += deadline.cents.value_or(0);
  }
  return scheduled;
}

// Converts a profile amount in euros, so 1000.0 becomes 100000 cents; an absent amount counts as
// 0.
std::int64_t cents_of_euros(const std::optional<double>& euros) {
  return euros ? records::round_to_cents(*euros * 100) : 0;
}

}  // namespace

Result<std::optional<country::de::TaxReserveEstimate>> build_tax_reserve(storage::Storage& storage,
                                                                         const ReserveRequest& request,
                                                                         const Clock& clock) {
  // A negative year wraps far above the last report year and is refused too.
  TRY(reports::check_report_year(static_cast<std::uint32_t>(request.year)));
  const country::de::YearRange range{request.year, request.year};
  YearProfileData data = TRY(year_profile_data_locked(storage, range, clock));
  const records::AccountingProfile& profile = data.profile;
  if (profile.country != "DE" || !profile.legalForm || !profile.taxAssessment) return std::nullopt;
  // Any other stored text ends here, so the choice between joint and single below can't misread
  // it.
  if (*profile.taxAssessment != "single" && *profile.taxAssessment != "joint") return std::nullopt;

  country::de::CalendarContext context;
  context.profile = profile;
  context.filings = data.filings;
  context.assessments = data.assessments;
  context.taxPayments = data.taxPayments;
  context.taxModelByYear = data.taxModelByYear;
  context.vatPeriodByYear = data.vatPeriodByYear;
  const std::vector<country::de::TaxDeadline> deadlines = country::de::german_tax_calendar(context, range);

  country::de::ReserveInputs inputs;
  inputs.year = request.year;
  inputs.assessment =
      *profile.taxAssessment == "joint" ? country::de::Assessment::joint : country::de::Assessment::single;
  inputs.tradeTaxRate = profile.tradeTaxRate;
  const Scheduled income = scheduled_of(deadlines, DeadlineKind::income_tax_prepayment);
  inputs.scheduled = income.found;
  // Without scheduled prepayments the profile's own amount and the recorded payments are added:
  // 1000.0 euros and 100000 cents give 200000. If the addition yields no value, the recorded
  // payments stand alone.
  inputs.prepaymentsCents = income.found ? income.cents
                                         : records::add_cents(cents_of_euros(profile.taxPrepayments),
                                                              request.recordedPrepaymentsCents)
                                               .value_or(request.recordedPrepaymentsCents);
  const Scheduled trade = scheduled_of(deadlines, DeadlineKind::trade_tax_prepayment);
  inputs.tradeScheduled = trade.found;
  // Unlike income tax, trade tax has no profile amount to add, so the fallback is the recorded
  // figure alone.
  inputs.tradeTaxPrepaymentsCents = trade.found ? trade.cents : request.recordedTradeTaxCents;
  const std::int32_t current_year = static_cast<int>(clock.today().year());
  // The EÜR profit counts only once the year is over by the given clock: in 2026 it is used for
  // 2025 but not for 2026. The flag also guards the dereference in the next line.
  inputs.euerProfit = request.euerProfitCents && request.year < current_year;
  inputs.profitCents = inputs.euerProfit ? *request.euerProfitCents : request.profitCents;
  inputs.otherIncomeCents = cents_of_euros(profile.otherTaxableIncome);
  return country::de::estimate_tax_reserve(inputs);
}

}  // namespace moraven::tax_calendar
