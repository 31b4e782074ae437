/*
 * Builds the list of tax deadlines for a range of years and narrows it to one year or to what is
 * due now. year_profile_data_locked first collects profile, timelines, payments, filings and
 * assessments under the workspace connection and releases it. build_tax_calendar then derives
 * further amounts from year reports, which YearReports loads once per call, and passes everything
 * to the country's calendar function in a CalendarContext. Failures end the call, except for
 * trade-tax returns that cannot be computed, whose years are merely left out.
 */
#include "tax_calendar/calendar_commands.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "elster/vat_filing_obligations.hpp"
#include "receipts/rows.hpp"
#include "reports/report_year.hpp"
#include "receipts/settlement_reads.hpp"
#include "reports/year_report_of_calendar_year.hpp"
#include "settlements/replay.hpp"
#include "tax/cents.hpp"
#include "tax/dates.hpp"
#include "tax/vat_amounts.hpp"
#include "tax/vat_hints.hpp"
#include "tax_calendar/trade_tax_return.hpp"
#include "tax_events/current_assessments.hpp"
#include "vault/filing_events.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {

namespace {

using country::de::CalendarContext;
using country::de::TaxDeadline;
using country::de::YearRange;

// Falls back to the field's current value when the timeline has none for the year.
std::string in_effect(const vault::FieldTimeline& field, std::int32_t year) {
  return vault::value_on_date(field.timeline, std::to_string(year)).value_or(field.current);
}

// One tax payment per live receipt that names one and has a payment date and
// a euro amount.
std::vector<country::de::TaxPaymentEntry> tax_payments_of(std::span<const records::Receipt> live,
                                                          const settlements::SettlementState& state) {
  // Keys and pointers refer into the payment summaries of the state, which must stay unchanged
  // while the map is in use. If an id came twice, the first summary would stay.
  std::unordered_map<std::string_view, const settlements::ReceiptPaymentSummary*> summaries;
  for (const auto& summary : state.paymentSummaries) summaries.emplace(summary.receiptId, &summary);
  std::vector<country::de::TaxPaymentEntry> payments;
  for (const records::Receipt& receipt : live) {
    if (!receipt.taxPayment) continue;
    const auto found = summaries.find(receipt.id);
    if (found == summaries.end()) continue;
    tax::SettledReceipt settled;
    settled.receipt = receipt;
    settled.paidAmountEur = found->second->paymentAmountEur;
    settled.paymentDate = found->second->paymentDate;
    // The amount itself is not used, only whether there is one. The next statement reads the
    // payment date without a test of its own, so having a date must remain a condition of this
    // check.
    if (!tax::tax_payment_cents(settled)) continue;
    payments.push_back({receipt.taxPayment->tax, receipt.taxPayment->period, *settled.paymentDate});
  }
  return payments;
}

// The year reports one calendar call needs, each loaded once.
class YearReports {
 public:
  explicit YearReports(storage::Storage& storage) : storage_(storage) {}

  // Loads a year when it is first asked for. A failed load stores nothing, so a later request
  // tries again.
  Result<const elster::YearVatStatements*> of(std::int32_t year) {
    auto found = loaded_.find(year);
    if (found == loaded_.end()) found = loaded_.emplace(year, TRY(reports::load_year_report(storage_, year))).first;
    return &found->second;
  }

 private:
  storage::Storage& storage_;
  // A std::map keeps its elements in place when others are added, so pointers handed out earlier
  // stay valid as more years load.
  std::map<std::int32_t, elster::YearVatStatements> loaded_;
};

template <class Visit>
void for_each_period_statement(const elster::YearVatStatements& statements, Visit visit) {
  for (const elster::VatStatement& statement : statements.quarters) visit(statement);
  for (const elster::VatStatement& statement : statements.months) visit(statement);
}

// Years before the current one whose trade-tax return is known not to be required.
std::vector<std::int32_t> trade_tax_free_years(storage::Storage& storage, const YearProfileData& data,
                                               std::span<const std::int32_t> years, std::int32_t current_year) {
  std::vector<std::int32_t> free;
  if (data.profile.activity != "trade") return free;
  for (const std::int32_t year : years) {
    // The current year and later ones are not judged.
    if (year >= current_year) continue;
    const auto computed = trade_tax_return_of_year(storage, year);
    // An error or an empty result leaves the year out instead of failing the whole calendar, so
    // its deadline is not treated as waived.
    if (!computed || !*computed) continue;
    const country::de::TradeTaxReturn& result = **computed;
    const auto stops = [&](country::de::TradeTaxStop stop) {
      return std::ranges::find(result.stops, stop) != result.stops.end();
    };
    // "Not required" alone is not enough: with the profit still open or the case out of scope, the
    // answer is not known yet.
    if (!result.required && !stops(country::de::TradeTaxStop::profit_open) &&
        !stops(country::de::TradeTaxStop::out_of_scope))
      free.push_back(year);
  }
  return free;
}

// Per VAT period with summary-report lines, its intra-EU supplies; the year
// before the first summary year too when that one has any.
Result<std::vector<std::pair<std::string, std::int64_t>>> summary_amounts(
    YearReports& reports, const YearProfileData& data, std::span<const std::int32_t> summary_years,
    std::int32_t current_year) {
  std::vector<std::pair<std::string, std::int64_t>> amounts;
  if (summary_years.empty()) return amounts;
  // Taking the minimum needs at least one year, which the return above ensures.
  const std::int32_t first = std::ranges::min(summary_years);
  std::vector<std::int32_t> work(summary_years.begin(), summary_years.end());
  std::vector<std::int32_t> done;
  // Years are taken from the end of the list. For 2024 and 2025 it handles 2025, then 2024, and
  // then 2023 if 2024 had summary lines. The done list keeps a year that was given twice from
  // being added twice.
  while (!work.empty()) {
    const std::int32_t year = work.back();
    work.pop_back();
    if (std::ranges::find(done, year) != done.end()) continue;
    // Future years and years under another tax model are dropped before their report is loaded.
    if (year > current_year || tax_model_of_year(data, year) != "standard") continue;
    done.push_back(year);
    const elster::YearVatStatements& statements = *TRY(reports.of(year));
    bool reported = false;
    for_each_period_statement(statements, [&](const elster::VatStatement& statement) {
      reported = reported || !statement.summaryReport.empty();
    });
    // Only the first requested year can add the one before it, so the search goes back one year at
    // most.
    if (year == first && reported) work.push_back(year - 1);
    for_each_period_statement(statements, [&](const elster::VatStatement& statement) {
      if (statement.summaryReport.empty()) return;
      std::int64_t supplies = 0;
      // Only lines of kind "L" are summed. A period whose lines are all of other kinds still gets
      // an entry, with 0.
      for (const elster::SummaryReportLine& line : statement.summaryReport)
        if (line.kind == "L") supplies = tax::add_saturating(supplies, line.baseCents);
      amounts.emplace_back(statement.period, supplies);
    });
  }
  return amounts;
}

// A turnover line counts with its base; a line without one with its tax.
bool has_taxable_turnover(const elster::VatStatement& statement) {
  std::vector<tax::StatementLineView> lines;
  for (const elster::VatField& field : statement.fields)
    lines.push_back({field.code, field.baseCents ? field.baseCents : field.taxCents});
  return tax::has_taxable_turnover_lines(lines);
}

// The periods of small-business years, of the range and the year before,
// whose VAT statement has taxable amounts.
Result<std::vector<std::string>> small_business_vat_periods(YearReports& reports, const YearProfileData& data,
                                                            const YearRange& range, std::int32_t current_year) {
  std::vector<std::string> periods;
  // Years after the current one are not looked at, even when the range reaches further.
  for (std::int32_t month_year = range.from; month_year <= range.to && month_year <= current_year; ++month_year) {
    for (const std::int32_t year : {month_year - 1, month_year}) {
      if (tax_model_of_year(data, year) != "small-business") continue;
      const std::string prefix = std::to_string(year) + "-";
      // Neighbouring steps overlap: 2025 comes up for itself and again as the year before 2026.
      // Periods already listed with the prefix "2025-" show it was handled. A year without such
      // periods is read again from the loaded reports and adds nothing.
      if (std::ranges::any_of(periods, [&](const std::string& key) { return key.starts_with(prefix); })) continue;
      const elster::YearVatStatements& statements = *TRY(reports.of(year));
      for_each_period_statement(statements, [&](const elster::VatStatement& statement) {
        if (has_taxable_turnover(statement)) periods.push_back(statement.period);
      });
    }
  }
  return periods;
}

// The whole text must be a number: "2024" gives 2024, while "2024-Q1" stops at the dash and gives
// nothing, as does an empty text.
std::optional<std::int32_t> year_of_period(std::string_view period) {
  std::int32_t year = 0;
  const auto [end, error] = std::from_chars(period.data(), period.data() + period.size(), year);
  if (error != std::errc() || end != period.data() + period.size()) return std::nullopt;
  return year;
}

// The balance still to pay on each sent annual VAT return whose payment is
// due within the range and not yet seen.
Result<std::vector<std::pair<std::int32_t, std::int64_t>>> annual_vat_balances(YearReports& reports,
                                                                              const YearProfileData& data,
                                                                              const YearRange& range) {
  std::vector<std::pair<std::int32_t, std::int64_t>> balances;
  for (const auto& sent : country::de::sent_annual_vat_returns(data.filings)) {
    const std::optional<std::int32_t> year = year_of_period(sent.period);
    if (!year) continue;
    // Payment is due one month after sending, so a return sent on 2025-12-10 belongs to a range
    // that contains 2026. The year the return is for plays no part in this test.
    const std::int32_t due_year = tax::year_of(tax::add_months_clamped(sent.sentOn, 1));
    if (due_year < range.from || due_year > range.to) continue;
    if (country::de::deadline_met(data.taxPayments, "vat", sent.period, tax::format_iso_date(sent.sentOn)))
      continue;
    records::AccountingProfile profile = data.profile;
    // The obligations are worked out with the VAT period of the return's own year, which may
    // differ from the current setting, so a copy of the profile is changed.
    profile.vatPeriod = vat_period_of_year(data, *year);
    const elster::YearVatStatements& statements = *TRY(reports.of(*year));
    const auto obligations = elster::vat_filing_obligations(*year, statements, profile, data.filings);
    if (!obligations) continue;
    balances.emplace_back(*year, elster::annual_vat_balance(*obligations));
  }
  return balances;
}

using CountryCalendar = std::vector<TaxDeadline> (*)(const CalendarContext&, const YearRange&);

// The calendar of the country's rules; none for a country without them.
std::optional<CountryCalendar> calendar_of_country(std::string_view country) {
  if (country == "DE") return &country::de::german_tax_calendar;
  return std::nullopt;
}

}  // namespace

// Reads the timeline and not the map by year, so it also answers for years outside the loaded
// range, such as the one before the first summary year.
std::string tax_model_of_year(const YearProfileData& data, std::int32_t year) {
  return in_effect(data.taxModels, year);
}

std::string vat_period_of_year(const YearProfileData& data, std::int32_t year) {
  return in_effect(data.vatPeriods, year);
}

// The order matters: the timelines need the current values from the profile, and the maps by year
// need the timelines. The guard ends with this function, so the result can be used without holding
// the connection.
Result<YearProfileData> year_profile_data_locked(storage::Storage& storage, const YearRange& range,
                                                 const Clock& clock) {
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  YearProfileData data;
  data.profile = TRY(workspace::load_accounting_profile(connection));
  data.taxModels = TRY(vault::tax_model_timeline(connection, data.profile.taxModel, clock));
  data.vatPeriods = TRY(vault::vat_period_timeline(connection, data.profile.vatPeriod, clock));
  // Starts one year early, so the calendar also knows the tax model and VAT period of the year
  // before its range.
  for (std::int32_t year = range.from - 1; year <= range.to; ++year) {
    data.taxModelByYear.emplace(year, tax_model_of_year(data, year));
    data.vatPeriodByYear.emplace(year, vat_period_of_year(data, year));
  }
  const auto live = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  data.taxPayments = tax_payments_of(live->receipts, live->state);
  data.filings = TRY(vault::load_filings(connection));
  data.assessments = TRY(tax_events::current_assessments(connection));
  return data;
}

Result<std::vector<TaxDeadline>> build_tax_calendar(storage::Storage& storage, const YearRange& range,
                                                    std::span<const std::int32_t> summary_years,
                                                    std::span<const std::int32_t> trade_tax_years,
                                                    const Clock& clock) {
  YearProfileData data = TRY(year_profile_data_locked(storage, range, clock));
  const std::optional<CountryCalendar> calendar = calendar_of_country(data.profile.country);
  // A country without rules gets an empty calendar, not an error, and no year report is loaded for
  // it.
  if (!calendar) return std::vector<TaxDeadline>{};
  const std::int32_t current_year = static_cast<int>(clock.today().year());
  YearReports reports(storage);
  CalendarContext context;
  context.tradeTaxFreeYears = trade_tax_free_years(storage, data, trade_tax_years, current_year);
  context.summaryAmounts = TRY(summary_amounts(reports, data, summary_years, current_year));
  context.smallBusinessVatPeriods = TRY(small_business_vat_periods(reports, data, range, current_year));
  context.annualVatBalances = TRY(annual_vat_balances(reports, data, range));
  // The helpers above still read the profile, filings, payments and timelines, so data may be
  // moved from only after the last of them has run.
  context.profile = std::move(data.profile);
  context.filings = std::move(data.filings);
  context.assessments = std::move(data.assessments);
  context.taxPayments = std::move(data.taxPayments);
  context.taxModelByYear = std::move(data.taxModelByYear);
  context.vatPeriodByYear = std::move(data.vatPeriodByYear);
  return (*calendar)(context, range);
}

// An objection ends on its own date; other deadlines stay pending for 14 more days, so one of
// 2025-03-10 counts through 2025-03-24. ISO dates compare correctly as text. A date that does not
// parse leaves the limit empty, and then no real date passes the comparison.
bool deadline_pending_from(const TaxDeadline& deadline, std::string_view today) {
  if (deadline.done || deadline.hidden) return false;
  std::string limit;
  if (deadline.kind == country::de::DeadlineKind::objection) {
    limit = deadline.date;
  } else if (const auto date = tax::parse_iso_date(deadline.date)) {
    limit = tax::format_iso_date(tax::add_days(*date, 14));
  }
  return today <= limit;
}

Result<std::vector<TaxDeadline>> tax_calendar_of_year(storage::Storage& storage, std::int32_t year,
                                                      const Clock& clock) {
  // The year is checked before it is used to compute the range.
  TRY(reports::check_report_year(static_cast<std::uint32_t>(year)));
  const std::int32_t years[] = {year};
  // A deadline for a period of the year can fall in one of the next two, so the range reaches past
  // it, and the filter below then keeps only periods that begin with the year.
  auto deadlines = TRY(build_tax_calendar(storage, {year, year + 2}, years, years, clock));
  const std::string prefix = std::to_string(year);
  std::erase_if(deadlines, [&](const TaxDeadline& deadline) { return !deadline.period.starts_with(prefix); });
  return deadlines;
}

// Expects today as an ISO date. The next deadline is the earliest pending one, even if it is past
// its date but within the extra days, or its start has not come yet. On equal dates the first in
// the calendar stays. The due list takes only those whose start has been reached, in calendar
// order.
DueDeadlines due_deadlines(const std::vector<TaxDeadline>& calendar, std::string_view today) {
  DueDeadlines result;
  for (const TaxDeadline& deadline : calendar) {
    if (!deadline_pending_from(deadline, today)) continue;
    if (!result.next || deadline.date < result.next->date) result.next = deadline;
    if (deadline.from <= today) result.due.push_back(deadline);
  }
  return result;
}

Result<DueDeadlines> tax_deadlines_now(storage::Storage& storage, const Clock& clock) {
  const std::chrono::year_month_day today = clock.today();
  const std::int32_t year = static_cast<int>(today.year());
  const unsigned month = static_cast<unsigned>(today.month());
  const std::int32_t summary_years[] = {year - 1, year};
  std::vector<std::int32_t> trade_tax_years;
  // Only in July and August is last year's trade-tax return computed; in other months the list is
  // empty and no year is reported as free of it.
  if (month == 7 || month == 8) trade_tax_years.push_back(year - 1);
  // Last year is included because its late deadlines can still be pending in January: one of
  // 2025-12-27 counts through 2026-01-10.
  const auto calendar = TRY(build_tax_calendar(storage, {year - 1, year + 1}, summary_years, trade_tax_years, clock));
  return due_deadlines(calendar, tax::format_iso_date(today));
}

}  // namespace moraven::tax_calendar
