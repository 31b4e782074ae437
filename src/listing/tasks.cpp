/*
 * Turns a row's payment state and summary into the inbox tasks it raises, and ranks them. Amounts
 * are in cents and come from two helpers: the gross amount, and what remains open. Dates are
 * compared as YYYY-MM-DD text, whose alphabetical order is also date order. The tasks are returned
 * unsorted; task_priority supplies the rank for ordering them.
 */
#include "listing/tasks.hpp"

#include "records/money.hpp"

namespace moraven::listing {

using records::PaymentStatus;
using records::ReceiptTask;
using records::TaskKind;

std::int64_t reference_cents(const ListingSummary& summary) {
  return records::round_to_cents(summary.grossAmount * 100);
}

// The remainder may be zero or negative once a receipt is fully paid or overpaid, so callers must
// check the sign.
std::int64_t open_cents(const ListingRow& row) {
  return row.payment.summary ? row.payment.summary->remainingAmountCents : reference_cents(*row.summary);
}

bool has_tax_dates(const ListingRow& row) {
  return row.payment.taxDates && !row.payment.taxDates->dates.empty();
}

std::vector<ReceiptTask> listing_tasks(const ListingRow& row, tax::Date today) {
  std::vector<ReceiptTask> tasks;
  const ListingSummary& summary = *row.summary;
  const ListingPaymentState& payment = row.payment;
  // Drafts, documents that are not invoices and receipts in a sync conflict raise no tasks, not
  // even a review.
  if (summary.due.invoiceDraft || summary.due.nonInvoiceDocument || summary.syncConflict) return tasks;
  // The window includes its last day: with today 2026-01-05 the horizon is 2026-01-12, so a bill
  // due on the 12th is in and one due on the 13th is not. There is no lower bound, so past dates
  // pass too.
  const std::string horizon = tax::format_iso_date(tax::add_days(today, 7));
  const std::int64_t reference = reference_cents(summary);
  const std::int64_t open = open_cents(row);
  const bool settled = payment.status == PaymentStatus::paid || payment.status == PaymentStatus::cancelled;

  // Conflicting payments make the derived figures unreliable, so one conflict task replaces the
  // payment and tax tasks. Unsent and review tasks can still follow.
  if (payment.summary && payment.summary->conflicted) {
    tasks.push_back({TaskKind::paymentConflict, summary.invoiceDate, reference, false});
  } else {
    const auto& due_date = summary.due.dueDate;
    if (!summary.income && summary.due.positiveBooked && due_date && *due_date <= horizon && !settled)
      tasks.push_back({TaskKind::billDue, *due_date, open, payment.overdue});
    if (const auto& instalment = payment.instalment; instalment && instalment->dueDate <= horizon)
      tasks.push_back({TaskKind::instalment, instalment->dueDate, instalment->amountCents,
                       instalment->dueDate < tax::format_iso_date(today)});
    // Income paid beyond its amount has a negative remainder; negating it gives the sum to return,
    // so -500 becomes 500 cents.
    if (summary.income && payment.summary && payment.summary->remainingAmountCents < 0 &&
        payment.status != PaymentStatus::cancelled)
      tasks.push_back({TaskKind::refund, summary.invoiceDate, -open, false});
    // This depends on remindable, not on the overdue flag alone, and still needs a due date to
    // show.
    if (payment.remindable && due_date) tasks.push_back({TaskKind::overdue, *due_date, open, true});
    // The set is ordered, so its first element is the earliest date; has_tax_dates ensures that
    // there is one.
    if (has_tax_dates(row))
      tasks.push_back({TaskKind::taxAttention, *payment.taxDates->dates.begin(), reference, false});
  }
  if (summary.unsent && summary.invoiceDate <= horizon)
    tasks.push_back({TaskKind::unsent, summary.invoiceDate, reference, false});
  if (summary.notFiled) tasks.push_back({TaskKind::review, summary.invoiceDate, reference, false});
  return tasks;
}

int task_priority(const ReceiptTask& task) {
  switch (task.kind) {
    case TaskKind::paymentConflict:
    case TaskKind::refund:
      return 1;
    case TaskKind::billDue:
    case TaskKind::instalment:
      // Being overdue lifts a bill or instalment from 3 to 2, level with an overdue invoice.
      return task.overdue ? 2 : 3;
    case TaskKind::overdue:
      return 2;
    case TaskKind::taxAttention:
      return 4;
    case TaskKind::unsent:
      return 5;
    case TaskKind::review:
      return 6;
  }
  // Reached only by a value outside the listed kinds, which then sorts last.
  return 6;
}

}  // namespace moraven::listing
