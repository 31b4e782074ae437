/*
 * Adds up money figures for a receipt list in two separate passes. One groups the given rows by
 * currency into income, expenses and balance. The other counts rows by their tasks, then walks the
 * snapshot's summaries, not the rows, to total what is still owed in each direction. Both read the
 * ListingSummary data, and the second derives each payment state afresh for the given day.
 */
#include "listing/summaries.hpp"

#include <algorithm>
#include <map>

#include "listing/tasks.hpp"
#include "records/money.hpp"

namespace moraven::listing {

namespace {

using records::PaymentStatus;

// Removes the binary drift of summed doubles: 0.1 + 0.2 gives 0.30000000000000004, which becomes
// 30 cents and then 0.3.
double to_cents_precision(double amount) {
  return static_cast<double>(records::round_to_cents(amount * 100)) / 100;
}

void add_open_amount(records::OpenTotals& totals, const ListingSummary& summary, std::int64_t open,
                     bool overdue) {
  // Cents of different currencies cannot share one total, so a receipt not in EUR only raises the
  // foreign counter, not the count or the overdue number.
  if (summary.currency != "EUR") {
    ++totals.foreign;
    return;
  }
  // If add_cents gives no value, the total keeps its previous cents, while the receipt is still
  // counted.
  totals.cents = records::add_cents(totals.cents, open).value_or(totals.cents);
  ++totals.count;
  if (overdue) ++totals.overdue;
}

}  // namespace

std::vector<records::CurrencySummary> currency_summaries(std::span<const ListingRow> rows) {
  std::map<std::string, records::CurrencySummary> by_currency;
  for (const ListingRow& row : rows) {
    const ListingSummary& summary = *row.summary;
    if (row.payment.settledAdvance || !summary.noTaxPayment) continue;
    // A known euro amount decides both group and figure: a USD receipt of 110 with euroAmount 100
    // adds 100 to EUR, without it 110 to USD.
    const std::string currency = summary.euroAmount ? std::string("EUR") : summary.currency;
    auto& totals = by_currency.try_emplace(currency, records::CurrencySummary{currency}).first->second;
    const double amount = summary.euroAmount.value_or(summary.grossAmount);
    if (summary.income) {
      totals.income += amount;
      ++totals.incomeCount;
    } else {
      totals.expenses += amount;
      ++totals.expenseCount;
    }
  }
  std::vector<records::CurrencySummary> summaries;
  for (auto& [currency, totals] : by_currency) {
    // The balance comes first because it needs the unrounded sums; the next two lines overwrite
    // them.
    totals.balance = to_cents_precision(totals.income - totals.expenses);
    totals.income = to_cents_precision(totals.income);
    totals.expenses = to_cents_precision(totals.expenses);
    summaries.push_back(std::move(totals));
  }
  return summaries;
}

records::InboxSummary inbox_summary(std::span<const ListingRow> rows,
                                    const std::vector<std::vector<records::TaskKind>>& count_tasks,
                                    const ReceiptSnapshot& snapshot, std::string_view today) {
  records::InboxSummary inbox;
  for (const auto& kinds : count_tasks) {
    // A row counts once per group of kinds, however many of its tasks match, and the counts keep
    // the order of the groups.
    inbox.tasks.push_back(static_cast<std::uint64_t>(std::ranges::count_if(rows, [&](const ListingRow& row) {
      return std::ranges::any_of(
          row.tasks, [&](const auto& task) { return std::ranges::find(kinds, task.kind) != kinds.end(); });
    })));
  }
  inbox.overdue = static_cast<std::uint64_t>(std::ranges::count_if(rows, [](const ListingRow& row) {
    return std::ranges::any_of(row.tasks, [](const auto& task) { return task.overdue; });
  }));

  for (const auto& [id, summary] : snapshot.summaries) {
    const auto& due = summary.due;
    if (!due.positiveBooked || due.invoiceDraft || due.nonInvoiceDocument || !summary.noTaxPayment) continue;
    // This short-lived row lets open_cents apply the same rule as for listed rows; its summary
    // pointer refers into the snapshot.
    const ListingRow row{id, {}, listing_payment_state(snapshot, id, due, today), &summary};
    const std::int64_t open = open_cents(row);
    const auto status = row.payment.status;
    const bool counts = status == PaymentStatus::open || status == PaymentStatus::partlyPaid ||
                        status == PaymentStatus::overdue;
    // An overpaid receipt has a negative remainder, which would lower the total owed by others.
    if (open <= 0 || !counts) continue;
    add_open_amount(summary.income ? inbox.toCollect : inbox.toPay, summary, open, row.payment.overdue);
  }
  return inbox;
}

}  // namespace moraven::listing
