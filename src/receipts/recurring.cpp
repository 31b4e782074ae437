/*
 * Turns a flat list of receipts into one row per recurring series. Invoices are grouped by the
 * series id in their invoice data, one of them is chosen as current, and the row takes its values
 * from that one while listing the invoices that were not cancelled. The cancelled ids are worked
 * out once over all receipts and passed along. Groups hold pointers into the caller's list, which
 * must stay unchanged until the rows are built.
 */
#include "receipts/recurring.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "master_data/tables.hpp"
#include "receipts/credit_notes.hpp"
#include "receipts/rows.hpp"
#include "settlements/supersession.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::receipts {

namespace {

// Null when any step on the way is absent or of another type. The pointer leads into the receipt
// and lives no longer than it.
const records::Value* recurrence_member(const records::Receipt& receipt, std::string_view key) {
  if (!receipt.invoiceData || !receipt.invoiceData->is_object()) return nullptr;
  const auto* recurrence = receipt.invoiceData->as_object().find("recurrence");
  if (!recurrence || !recurrence->is_object()) return nullptr;
  return recurrence->as_object().find(key);
}

// Missing and non-text values both read as empty, which sorts before every date.
std::string recurrence_text(const records::Receipt& receipt, std::string_view key) {
  const auto* value = recurrence_member(receipt, key);
  return value && value->is_string() ? value->as_string() : std::string();
}

std::string first_line_description(const records::Receipt& receipt) {
  const auto lines = tax::invoice_lines_of(receipt);
  if (lines.empty()) return {};
  const auto& first = lines.front();
  if (!first.is_object()) return {};
  const auto* description = first.as_object().find("description");
  return description && description->is_string() ? description->as_string() : std::string();
}

}  // namespace

const records::Receipt& series_current_receipt(std::span<const records::Receipt* const> series,
                                               const std::set<std::string>& cancelled) {
  // The series must have at least one member.
  const records::Receipt* best = series.front();
  // Compared from left to right, so the cancelled state counts only between equal next dates: a
  // cancelled invoice with 2025-03-10 beats a kept one with 2025-02-10.
  auto key = [&](const records::Receipt& r) {
    return std::make_tuple(recurrence_text(r, "nextDate"), !cancelled.contains(r.id), r.invoiceDate);
  };
  // "Not less" instead of "greater" lets a later receipt win a complete tie.
  for (const auto* receipt : series.subspan(1))
    if (!(key(*receipt) < key(*best))) best = receipt;
  return *best;
}

RecurringSeriesRow recurring_series_row(const std::string& series_id, const records::Receipt& current,
                                        bool current_cancelled, std::span<const records::Receipt* const> kept,
                                        master_data::PartnerIndex& partners) {
  RecurringSeriesRow row;
  row.seriesId = series_id;
  row.receiptId = current.id;
  row.partnerId = master_data::recipient_partner(partners, current);
  row.customer = current.vendor;
  row.service = first_line_description(current);
  row.amount = current.grossAmount;
  row.currency = current.currency;
  row.interval = recurrence_text(current, "interval");
  // A draft is itself the next invoice due, so its own date counts and not the one after it.
  row.nextDate = tax::is_invoice_draft(current) ? current.invoiceDate : recurrence_text(current, "nextDate");
  row.ended = current_cancelled;
  const auto* active = recurrence_member(current, "active");
  // A cancelled current invoice overrides the flag, and a missing or non-boolean flag means
  // inactive.
  row.active = !row.ended && active && active->is_bool() && active->as_bool();
  // Drafts among the kept receipts are passed over, so the list can be empty.
  for (const auto* receipt : kept)
    if (tax::is_issued_invoice_with_document(*receipt))
      row.invoices.push_back(
          {receipt->id, receipt->invoiceNumber, receipt->invoiceDate, receipt->grossAmount});
  // Newest first; invoices of one date keep their list order.
  std::ranges::stable_sort(row.invoices, std::ranges::greater{}, &RecurringSeriesInvoice::date);
  return row;
}

std::vector<RecurringSeriesRow> build_recurring_series(std::span<const records::Receipt> receipts,
                                                       std::span<const records::Customer> partners) {
  // Needs the whole list, since the cancelling documents are not members of the series themselves.
  const std::set<std::string> cancelled = settlements::cancelled_receipt_ids(receipts);
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<const records::Receipt*>> series;
  for (const auto& receipt : receipts) {
    if (tax::document_type_of(receipt) != "invoice") continue;
    std::string id = recurrence_text(receipt, "seriesId");
    if (id.empty()) continue;
    auto& members = series[id];
    // An empty group means the id is new. The separate list keeps the order of first appearance,
    // which the unordered map would lose.
    if (members.empty()) order.push_back(id);
    members.push_back(&receipt);
  }
  auto index = master_data::index_partners(partners);
  std::vector<RecurringSeriesRow> rows;
  for (const auto& id : order) {
    const auto& members = series[id];
    std::vector<const records::Receipt*> kept;
    for (const auto* receipt : members)
      if (!cancelled.contains(receipt->id)) kept.push_back(receipt);
    // A series with nothing but cancelled invoices gives no row.
    if (kept.empty()) continue;
    // Chosen from all members, not just the kept ones; otherwise a cancelled newest invoice could
    // never end its series.
    const auto& current = series_current_receipt(members, cancelled);
    rows.push_back(recurring_series_row(id, current, cancelled.contains(current.id), kept, index));
  }
  // Stable, so rows with equal state and date stay in order of first appearance. An empty next
  // date comes first in its group.
  std::ranges::stable_sort(rows, [](const RecurringSeriesRow& a, const RecurringSeriesRow& b) {
    if (a.active != b.active) return a.active;
    return a.nextDate < b.nextDate;
  });
  return rows;
}

Result<std::vector<RecurringSeriesRow>> recurring_series(storage::Storage& storage) {
  auto workspace = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  // Both lists are read under the same guard, and the first failure is answered instead of rows.
  const auto receipts = TRY(list_live_receipts(guard.connection()));
  const auto partners = TRY(master_data::load_partners(guard.connection()));
  return build_recurring_series(receipts, partners);
}

}  // namespace moraven::receipts
