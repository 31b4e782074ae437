/*
 * Sums the euro cents expected in and out for six months. `build_cash_forecast` loads the sources,
 * lets `forecast_months` lay out the empty months and then hands the forecast to one adding
 * function per source. These place single amounts with `add_forecast_amount` and repeating ones
 * with `add_recurring_forecast`, which calls it for each occurrence. The months and `horizonEnd`
 * must be set before anything is added, because the adding functions read both. Sums saturate
 * instead of overflowing.
 */
#include "recurring_costs/forecast.hpp"

#include <fmt/format.h>

#include <set>
#include <unordered_map>

#include "master_data/tables.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/payment_snapshot.hpp"
#include "receipts/recurring.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/money.hpp"
#include "recurring_costs/detection.hpp"
#include "settlements/replay.hpp"
#include "settlements/supersession.hpp"
#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"
#include "workspace/settings.hpp"

namespace moraven::recurring_costs {

namespace {

using tax::Date;

// Year and month are padded with zeros, so comparing two keys as text orders them by time;
// `add_forecast_amount` relies on that.
std::string month_key(Date date) {
  return fmt::format("{:04}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
}

// Start plus k × step months, counted from the start, the day held to the
// month's length; none off the calendar.
std::optional<Date> months_after(Date start, std::int64_t months) {
  // Checked before the count becomes a chrono duration, so the year stays within what
  // `std::chrono::year` can hold.
  if (months > 12 * 10'000) return std::nullopt;
  const auto target = std::chrono::year_month(start.year(), start.month()) + std::chrono::months(months);
  if (!target.ok() || target.year() > std::chrono::year(9999)) return std::nullopt;
  const auto last = (target / std::chrono::last).day();
  // From 31 January one month gives 28 February and two give 31 March. Stepping on from the
  // previous result would stay on the 28th.
  return target / std::min(start.day(), last);
}

// Weekly shares the step of monthly because `add_cost_series` folds the weeks of a month into one
// amount.
int cost_series_step(Rhythm rhythm) {
  switch (rhythm) {
    case Rhythm::weekly:
    case Rhythm::monthly:
      return 1;
    case Rhythm::quarterly:
      return 3;
    case Rhythm::yearly:
      break;
  }
  return 12;
}

void add_receipts(Forecast& forecast, std::span<const records::Receipt> live,
                  const settlements::SettlementState& state) {
  const std::set<std::string> cancelled = settlements::cancelled_receipt_ids(live);
  // The keys view ids and the pointers refer to rows held in `state`, which must outlive the map.
  // If an id occurs twice, the first row stays.
  std::unordered_map<std::string_view, const settlements::ReceiptPaymentSummary*> rows;
  for (const settlements::ReceiptPaymentSummary& row : state.paymentSummaries) rows.emplace(row.receiptId, &row);

  for (const records::Receipt& receipt : live) {
    if (receipt.currency != "EUR" || tax::is_non_invoice_document(receipt) || tax::is_invoice_draft(receipt) ||
        receipt.taxPayment || cancelled.contains(receipt.id))
      continue;
    const Flow flow = receipt.kind == "income" ? Flow::income : Flow::expense;
    auto found = rows.find(receipt.id);
    const settlements::ReceiptPaymentSummary* row = found == rows.end() ? nullptr : found->second;
    // A plan of instalments replaces the receipt's own due date and open amount. The `continue`
    // after the loop keeps the same debt from being counted a second time.
    if (row != nullptr && row->instalments) {
      for (const settlements::ScheduledInstalment& instalment : *row->instalments) {
        if (instalment.paidEntryId) continue;
        const auto due = forecast_date(instalment.dueDate);
        if (due && !(forecast.horizonEnd < *due)) add_forecast_amount(forecast, *due, flow, instalment.amountCents);
      }
      continue;
    }
    // A receipt without a payment row counts as wholly open, at its gross amount.
    const std::int64_t open = row != nullptr ? row->remainingAmountCents : tax::euro_cents(receipt.grossAmount);
    const auto due = forecast_date(receipts::effective_due_date(receipt).value_or(receipt.invoiceDate));
    if (!due || forecast.horizonEnd < *due) continue;
    // An open amount of zero meets neither branch and adds nothing.
    if (open >= 1 && tax::is_positive_booked_receipt(receipt)) {
      add_forecast_amount(forecast, *due, flow, open);
    } else if (open < 0 && row != nullptr) {
      // A negative remainder is money to flow back, so the direction turns: an income receipt with
      // -500 cents left adds 500 to the expenses. The saturating subtraction also covers the
      // smallest integer, whose plain negation would overflow.
      add_forecast_amount(forecast, *due, flow == Flow::income ? Flow::expense : Flow::income,
                          tax::sub_saturating(0, open));
    }
  }
}

void add_recurring_invoices(Forecast& forecast, std::span<const records::Receipt> live,
                            std::span<const records::Customer> partners) {
  // These series carry no end, so an active one runs to the horizon.
  for (const receipts::RecurringSeriesRow& row : receipts::build_recurring_series(live, partners)) {
    const auto next = forecast_date(row.nextDate);
    if (!next || row.ended || !row.active || row.currency != "EUR") continue;
    add_recurring_forecast(forecast, *next, interval_months(row.interval), std::nullopt, Flow::income,
                           tax::euro_cents(row.amount));
  }
}

void add_cost_series(Forecast& forecast, std::span<const CostSeries> series) {
  for (const CostSeries& cost : series) {
    if (cost.cancelled || cost.currency != "EUR" || !cost.nextDate) continue;
    const auto next = forecast_date(*cost.nextDate);
    if (!next) continue;
    std::int64_t cents = tax::euro_cents(cost.grossAmount);
    // Weekly costs enter as four payments on one date a month. Doubling twice gives that factor
    // with saturating addition alone: 2500 becomes 5000, then 10000.
    if (cost.rhythm == Rhythm::weekly) cents = tax::add_saturating(tax::add_saturating(cents, cents),
                                                                  tax::add_saturating(cents, cents));
    add_recurring_forecast(forecast, *next, cost_series_step(cost.rhythm), std::nullopt, Flow::expense, cents);
  }
}

void add_contracts(Forecast& forecast, std::span<const records::Contract> contracts) {
  for (const records::Contract& contract : contracts) {
    const auto next = forecast_date(contract.nextDate);
    if (!next) continue;
    // An `until` that does not read as a date counts as no end, and the contract then runs to the
    // horizon.
    const std::optional<Date> end = contract.until ? forecast_date(*contract.until) : std::nullopt;
    add_recurring_forecast(forecast, *next, interval_months(contract.rhythm), end,
                           contract.kind ? Flow::income : Flow::expense, tax::euro_cents(contract.grossAmount));
  }
}

}  // namespace

Forecast forecast_months(Date first_of_month) {
  Forecast forecast;
  // The results of `months_after` are dereferenced unchecked, so the start must lie at least six
  // months before the calendar limit of the year 9999.
  for (int i = 0; i < 6; ++i)
    forecast.months.push_back({.month = month_key(*months_after(first_of_month, i))});
  // The day before the seventh month begins: from 2026-12-01 that is 2027-06-01 less one day,
  // 2027-05-31. This holds only when the argument is the first of a month.
  forecast.horizonEnd = tax::add_days(*months_after(first_of_month, 6), -1);
  return forecast;
}

void add_forecast_amount(Forecast& forecast, Date date, Flow flow, std::int64_t cents) {
  std::string key = month_key(date);
  // Overdue money is still expected, so it moves to the first month. A key after the last month
  // matches nothing in the loop and is dropped.
  if (key < forecast.months.front().month) key = forecast.months.front().month;
  for (ForecastMonth& month : forecast.months) {
    if (month.month != key) continue;
    std::int64_t& sum = flow == Flow::income ? month.incomeCents : month.expenseCents;
    sum = tax::add_saturating(sum, cents);
    return;
  }
}

void add_recurring_forecast(Forecast& forecast, Date start, int step_months, std::optional<Date> end, Flow flow,
                            std::int64_t cents) {
  // The earlier of the two dates, and an occurrence falling exactly on it still counts.
  const Date limit = end && !(forecast.horizonEnd < *end) ? *end : forecast.horizonEnd;
  // Occurrences before the current month are added too, each landing in the first month.
  // `step_months` must be at least 1, or the date would never pass the limit.
  for (std::int64_t k = 0;; ++k) {
    const auto date = months_after(start, k * step_months);
    if (!date || limit < *date) return;
    add_forecast_amount(forecast, *date, flow, cents);
  }
}

int interval_months(std::string_view text) {
  if (text == "yearly") return 12;
  if (text == "quarterly") return 3;
  return 1;
}

std::optional<Date> forecast_date(std::string_view text) {
  // Shorter texts are turned away before the cut; longer ones, such as timestamps, lose everything
  // after the date.
  if (text.size() < 10) return std::nullopt;
  return tax::parse_iso_date(text.substr(0, 10));
}

Result<std::vector<ForecastMonth>> build_cash_forecast(storage::Storage& storage, const Clock& clock) {
  // The detection takes the workspace guard and the connection lock itself, so it has to finish
  // before this function takes them.
  const std::vector<CostSeries> series = TRY(detect_recurring_costs(storage, clock));
  auto guard = TRY(storage.lock_workspace_connection());
  database::Connection& connection = guard.connection();
  const records::AccountingProfile profile = TRY(workspace::load_accounting_profile(connection));
  const auto settled = TRY(settlements::cached_live_settlements(storage, connection, receipts::settlement_reads()));
  // `live` and `state` refer into what `settled` holds, so it must stay in scope until the last
  // amount is added.
  const auto& live = settled->receipts;
  const settlements::SettlementState& state = settled->state;
  const auto partners = TRY(master_data::load_partners(connection));

  const Date today = clock.today();
  Forecast forecast = forecast_months(today.year() / today.month() / std::chrono::day(1));
  add_receipts(forecast, live, state);
  add_recurring_invoices(forecast, live, partners);
  add_cost_series(forecast, series);
  add_contracts(forecast, profile.contracts);
  // A member of a local is not moved on return by itself; without the move the months would be
  // copied.
  return std::move(forecast.months);
}

}  // namespace moraven::recurring_costs
