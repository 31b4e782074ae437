/*
 * Turns a list request into the receipts it selects. A plain request is answered by its SQL filter
 * alone; one that needs payment states, tax dates, due items or tasks also joins each id with its
 * row in the receipt snapshot and narrows the rows in memory. The snapshot must match the
 * database, since one id that fails the check fails the whole request. Sorting is stable
 * throughout, so each later order keeps the earlier one among equal rows, starting from the newest
 * invoice date.
 */
#include "listing/selection.hpp"

#include <algorithm>

#include "database/query.hpp"
#include "i18n/translate.hpp"
#include "listing/tasks.hpp"
#include "tax/period.hpp"
#include "tax/profile_settings.hpp"
#include "tax/receipt_class.hpp"
#include "workspace/settings.hpp"

namespace moraven::listing {

namespace {

using records::PaymentStatus;
using records::ReceiptPageRequest;
using records::ReceiptTask;
using records::TaskKind;

// `taskKinds` and `countTasks` do not count here: they shape or count tasks but do not cause any
// to be computed.
bool computes_tasks(const ReceiptPageRequest& request) { return request.inbox || request.withTasks; }

// The days of the tax-attention year: a calendar year, or a year or short
// fiscal year of the accounting profile.
Result<tax::TextRange> tax_attention_range(database::Connection& connection,
                                           const ReceiptPageRequest& request) {
  // `taxAttentionYear` must be set, as it is dereferenced unchecked. The calendar case returns
  // before the accounting profile is read.
  if (request.taxAttentionCalendarYear)
    return tax::period_range_of_key(*request.taxAttentionYear, tax::FiscalYearSettings::calendar());
  const auto profile = TRY(workspace::load_accounting_profile(connection));
  return tax::period_range_of_key(*request.taxAttentionYear, tax::fiscal_settings_of(profile));
}

// Income is due when it is overdue, when money has to be paid back, or when it was recorded
// without invoice data and is open with a due date. An issued invoice not yet due is therefore
// left out. Dates are compared as ISO text, which sorts like the dates themselves.
bool is_due(const ListingRow& row, const std::string& today) {
  const ListingSummary& summary = *row.summary;
  const ListingPaymentState& payment = row.payment;
  if (summary.income) {
    const bool refund_due = payment.status != PaymentStatus::cancelled && payment.summary &&
                            payment.summary->remainingAmountCents < 0;
    const bool open = payment.status == PaymentStatus::open || payment.status == PaymentStatus::partlyPaid;
    return payment.overdue || refund_due || (summary.due.withoutInvoiceData && summary.due.dueDate && open);
  }
  // A next instalment keeps the bill in the list whatever its date, ahead of the tests on the
  // receipt's own state and due date.
  if (payment.instalment) return true;
  const bool settled = payment.status == PaymentStatus::paid || payment.status == PaymentStatus::cancelled;
  // Today still counts as due. With today 2026-01-05, a bill due 2026-01-10 stays and one due
  // 2025-11-01 drops out; a bill without a date stays until it is settled.
  return !settled && (!summary.due.dueDate || !(*summary.due.dueDate < today));
}

// The next instalment's due date, else the receipt's own.
std::optional<std::string> due_key(const ListingRow& row) {
  if (row.payment.instalment) return row.payment.instalment->dueDate;
  return row.summary->due.dueDate;
}

// By due key, rows without one last; equal keys by vendor.
void sort_by_due_date(std::vector<ListingRow>& rows) {
  std::ranges::stable_sort(rows, [](const ListingRow& a, const ListingRow& b) {
    const auto x = due_key(a);
    const auto y = due_key(b);
    // Once this test has passed, both keys are set or both are missing, so checking `x` alone
    // covers the dereference of `y` in the next one.
    if (x.has_value() != y.has_value()) return x.has_value();
    if (x && *x != *y) return *x < *y;
    return a.summary->vendor < b.summary->vendor;
  });
}

void give_tasks(std::vector<ListingRow>& rows, const ReceiptPageRequest& request, tax::Date today) {
  const auto by_priority = [](const ReceiptTask& a, const ReceiptTask& b) {
    return task_priority(a) < task_priority(b);
  };
  for (auto& row : rows) {
    row.tasks = listing_tasks(row, today);
    // An unset list keeps all kinds, a set but empty one removes each task. Removal comes before
    // the sort, so the first task is the most urgent of the requested kinds.
    if (request.taskKinds) {
      std::erase_if(row.tasks, [&](const ReceiptTask& task) {
        return std::ranges::find(*request.taskKinds, task.kind) == request.taskKinds->end();
      });
    }
    std::ranges::stable_sort(row.tasks, by_priority);
  }
}

// Rows with tasks only, by their first task: priority, then date; two
// review tasks are equal.
void keep_inbox_rows(std::vector<ListingRow>& rows) {
  // Has to run before the sort, whose comparison reads the first task of each row.
  std::erase_if(rows, [](const ListingRow& row) { return row.tasks.empty(); });
  std::ranges::stable_sort(rows, [](const ListingRow& a, const ListingRow& b) {
    const ReceiptTask& x = a.tasks.front();
    const ReceiptTask& y = b.tasks.front();
    if (task_priority(x) != task_priority(y)) return task_priority(x) < task_priority(y);
    // Reviews ignore their dates and so keep the order in which the rows arrived.
    if (x.kind == TaskKind::review && y.kind == TaskKind::review) return false;
    return x.date < y.date;
  });
}

}  // namespace

bool takes_snapshot_way(const ReceiptPageRequest& request) {
  return request.inbox || request.withTasks || request.includePayments || request.dueOnly ||
         request.taxAttention || request.taxAttentionYear || request.paymentStatus;
}

// Filters first and computes tasks last, so no tasks are worked out for dropped rows. With both
// `dueOnly` and `inbox` set, the inbox order wins and the due order decides between equal rows.
Result<std::vector<ListingRow>> apply_payment_status_filter(database::Connection& connection,
                                                            const ReceiptPageRequest& request,
                                                            const ReceiptFilter& filter,
                                                            const ReceiptSnapshot& snapshot,
                                                            tax::Date today) {
  std::optional<std::uint8_t> status_index;
  if (request.paymentStatus) {
    status_index = tax::payment_status_index(*request.paymentStatus);
    // An index past `cancelled` means the label is no state one can filter by. The check comes
    // before the query, so a wrong label fails even when no receipt matches.
    if (*status_index > static_cast<std::uint8_t>(PaymentStatus::cancelled))
      return fail(i18n::translate("core-receipts.paymentStatusFilterInvalid"));
  }
  const auto ids = TRY(database::query_rows(connection,
                                            "SELECT id FROM receipts WHERE " + filter.where +
                                                " ORDER BY invoice_date DESC, created_at DESC, id DESC",
                                            filter.parameters));
  const std::string today_text = tax::format_iso_date(today);
  std::vector<ListingRow> rows;
  rows.reserve(ids.size());
  // Pairs each id with its snapshot row; a receipt stored after the snapshot was built ends the
  // request with an error here.
  for (const auto& id : ids) rows.push_back(TRY(check_listing_current(snapshot, id, today_text)));

  if (status_index) {
    const bool overdue = *status_index == static_cast<std::uint8_t>(PaymentStatus::overdue);
    std::erase_if(rows, [&](const ListingRow& row) {
      // Overdue goes by the flag, so that partly paid receipts past their due date are included.
      // The other states need an exact match.
      return overdue ? !row.payment.overdue : static_cast<std::uint8_t>(row.payment.status) != *status_index;
    });
  }
  if (request.taxAttention) std::erase_if(rows, [](const ListingRow& row) { return !has_tax_dates(row); });
  if (request.taxAttentionYear) {
    const tax::TextRange range = TRY(tax_attention_range(connection, request));
    std::erase_if(rows, [&](const ListingRow& row) {
      // The first test guards the access to `taxDates`. One date inside the range is enough to
      // keep the row.
      return !has_tax_dates(row) ||
             std::ranges::none_of(row.payment.taxDates->dates,
                                  [&](const std::string& d) { return range.contains(d); });
    });
  }
  if (request.dueOnly) {
    std::erase_if(rows, [&](const ListingRow& row) { return !is_due(row, today_text); });
    sort_by_due_date(rows);
  }
  if (computes_tasks(request)) give_tasks(rows, request, today);
  if (request.inbox) keep_inbox_rows(rows);
  return rows;
}

// The result is a set, so the order of the rows is lost. On the plain way the snapshot and the day
// are not looked at, and an outdated snapshot goes unnoticed there.
Result<std::set<std::string>> select_receipts_by_filter(database::Connection& connection,
                                                        const ReceiptPageRequest& request,
                                                        const ReceiptSnapshot& snapshot, tax::Date today) {
  const ReceiptFilter filter = TRY(receipt_filter_sql(request));
  std::set<std::string> ids;
  if (!takes_snapshot_way(request)) {
    for (auto& id : TRY(database::query_rows(connection, "SELECT id FROM receipts WHERE " + filter.where,
                                             filter.parameters)))
      ids.insert(std::move(id));
    return ids;
  }
  for (auto& row : TRY(apply_payment_status_filter(connection, request, filter, snapshot, today)))
    ids.insert(std::move(row.receiptId));
  return ids;
}

}  // namespace moraven::listing
