#include "listing/selection.hpp"

#include <algorithm>

#include "database/query.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"

namespace moraven::listing {

namespace {

using records::ReceiptPageRequest;
using records::ReceiptTask;
using records::TaskKind;

bool takes_snapshot_way(const ReceiptPageRequest& request) {
  return request.inbox || request.withTasks || request.includePayments || request.dueOnly ||
         request.taxAttention || request.taxAttentionYear || request.paymentStatus;
}

bool computes_tasks(const ReceiptPageRequest& request) { return request.inbox || request.withTasks; }

// Payment states, tax dates, due dates and the payment tasks are read from
// the settlement state, which the snapshot does not carry yet; a request
// that depends on them is refused rather than answered wrongly.
Status refuse_payment_dependent(const ReceiptPageRequest& request) {
  const auto only_unsent = [&] {
    return request.taskKinds &&
           std::ranges::all_of(*request.taskKinds, [](TaskKind kind) { return kind == TaskKind::unsent; });
  };
  if (request.paymentStatus || request.taxAttention || request.taxAttentionYear || request.dueOnly ||
      (computes_tasks(request) && !only_unsent()))
    return fail(std::string("The receipt list does not read payment states yet."));
  return {};
}

}  // namespace

Result<ListingRow> check_listing_current(const ReceiptSnapshot& snapshot, const std::string& id) {
  const auto found = snapshot.summaries.find(id);
  if (found == snapshot.summaries.end()) return fail(i18n::translate("core-receipts.listOutdated"));
  return ListingRow{id, {}, &found->second};
}

std::vector<ReceiptTask> listing_tasks(const ListingSummary& summary, tax::Date today) {
  std::vector<ReceiptTask> tasks;
  if (summary.invoiceDraft || summary.nonInvoiceDocument || summary.syncConflict) return tasks;
  const std::string horizon = tax::format_iso_date(tax::add_days(today, 7));
  if (summary.unsent && summary.invoiceDate <= horizon) {
    tasks.push_back(
        {TaskKind::unsent, summary.invoiceDate, records::round_to_cents(summary.grossAmount * 100), false});
  }
  return tasks;
}

int task_priority(const ReceiptTask& task) {
  switch (task.kind) {
    case TaskKind::paymentConflict:
    case TaskKind::refund:
      return 1;
    case TaskKind::billDue:
    case TaskKind::instalment:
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
  return 6;
}

Result<std::vector<ListingRow>> apply_payment_status_filter(database::Connection& connection,
                                                            const ReceiptPageRequest& request,
                                                            const ReceiptFilter& filter,
                                                            const ReceiptSnapshot& snapshot,
                                                            tax::Date today) {
  TRY(refuse_payment_dependent(request));
  const auto ids = TRY(database::query_rows(connection,
                                            "SELECT id FROM receipts WHERE " + filter.where +
                                                " ORDER BY invoice_date DESC, created_at DESC, id DESC",
                                            filter.parameters));
  std::vector<ListingRow> rows;
  rows.reserve(ids.size());
  for (const auto& id : ids) rows.push_back(TRY(check_listing_current(snapshot, id)));
  if (!computes_tasks(request)) return rows;

  const auto by_priority = [](const ReceiptTask& a, const ReceiptTask& b) {
    return task_priority(a) < task_priority(b);
  };
  for (auto& row : rows) {
    row.tasks = listing_tasks(*row.summary, today);
    if (request.taskKinds) {
      std::erase_if(row.tasks, [&](const ReceiptTask& task) {
        return std::ranges::find(*request.taskKinds, task.kind) == request.taskKinds->end();
      });
    }
    std::ranges::stable_sort(row.tasks, by_priority);
  }
  if (!request.inbox) return rows;
  std::erase_if(rows, [](const ListingRow& row) { return row.tasks.empty(); });
  std::ranges::stable_sort(rows, [](const ListingRow& a, const ListingRow& b) {
    const ReceiptTask& x = a.tasks.front();
    const ReceiptTask& y = b.tasks.front();
    if (task_priority(x) != task_priority(y)) return task_priority(x) < task_priority(y);
    if (x.kind == TaskKind::review && y.kind == TaskKind::review) return false;
    return x.date < y.date;
  });
  return rows;
}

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
