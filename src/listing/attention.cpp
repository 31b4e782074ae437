/*
 * Builds one SQL condition out of text fragments, loads the receipts it selects and then trims
 * them in memory. invoice_attention_items runs the steps over one connection: load the rows, group
 * the repeated invoice numbers with a second query, strip logos from the loaded rows. The
 * condition for repeated numbers is part of the row condition and also drives the conflict query,
 * so both use the same notion of a duplicate. The trimming receives the loaded receipts and no
 * connection.
 */
#include "listing/attention.hpp"

#include <algorithm>
#include <map>

#include "listing/view.hpp"
#include "receipts/rows.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::listing {

namespace {

// The columns carry no table name. Where this is used below it stands outside the subquery and so
// tests the outer receipt; a test of an aliased row has to spell the columns out with the alias.
constexpr std::string_view kStored =
    "(COALESCE(original_path, '') <> '' OR COALESCE(filed_path, '') <> '' OR status = 'Abgelegt')";

// A receipt named `alias` that takes part in an active recurrence.
std::string active_recurrence(std::string_view alias) {
  // SQLite's json_extract gives 1 for a JSON true and NULL for a missing path, which COALESCE
  // turns into 0, so a receipt without a recurrence counts as inactive.
  return "COALESCE(json_extract(" + std::string(alias) + ".invoice_json, '$.recurrence.active'), 0) = 1";
}

// Live issued income invoices with a number that are no drafts.
std::string issued_invoice_condition() {
  // The CASE folds a missing type and each type it does not name into 'invoice', so a cancellation
  // counts as an issued invoice here while a quote does not.
  return std::string(receipts::kLiveReceiptCondition) +
         " AND kind = 'income' AND invoice_number <> '' AND CASE COALESCE(document_type, 'invoice') WHEN "
         "'quote' THEN 'quote' WHEN 'order-confirmation' THEN 'order-confirmation' WHEN 'delivery-note' THEN "
         "'delivery-note' ELSE 'invoice' END = 'invoice' AND NOT " +
         std::string(receipts::kInvoiceDraftCondition);
}

// Issued invoices whose number another one also carries.
std::string duplicate_number_condition() {
  // The same condition guards the outer row and the counted rows, so a draft or a deleted receipt
  // with the same number neither appears nor makes a single invoice look like a duplicate.
  const std::string issued = issued_invoice_condition();
  return "(" + issued + " AND invoice_number IN (SELECT invoice_number FROM receipts WHERE " + issued +
         " GROUP BY invoice_number HAVING COUNT(*) > 1))";
}

std::string attention_condition() {
  // One live active member brings in its whole series, inactive members included. A receipt
  // without a series id compares as NULL and is not selected by this part.
  const std::string series_members =
      "json_extract(receipts.invoice_json, '$.recurrence.seriesId') IN (SELECT "
      "json_extract(member.invoice_json, '$.recurrence.seriesId') FROM receipts member WHERE "
      "member.deleted_at IS NULL AND member.invoice_json IS NOT NULL AND " +
      active_recurrence("member") + ")";
  // The EXISTS looks at the cancelled invoice, while the stored test after it applies to the
  // cancellation itself.
  const std::string cancels_recurring =
      "(EXISTS (SELECT 1 FROM receipts cancelled WHERE cancelled.id = receipts.cancels_receipt_id AND "
      "cancelled.deleted_at IS NULL AND cancelled.invoice_json IS NOT NULL AND " +
      active_recurrence("cancelled") + ") AND " + std::string(kStored) + ")";
  // The cancellation names this receipt, which is live, so it is live itself when not deleted.
  const std::string cancelled_by_stored =
      "receipts.id IN (SELECT cancellation.cancels_receipt_id FROM receipts cancellation WHERE "
      "cancellation.deleted_at IS NULL AND cancellation.cancels_receipt_id IS NOT NULL AND "
      "(COALESCE(cancellation.original_path, '') <> '' OR COALESCE(cancellation.filed_path, '') <> '' OR "
      "cancellation.status = 'Abgelegt'))";
  // The draft and recurrence tests sit behind the check for invoice data. The duplicate test
  // stands beside that group, so a repeated number is listed even for a receipt without invoice
  // data.
  return "WHERE " + std::string(receipts::kLiveReceiptCondition) + " AND ((invoice_json IS NOT NULL AND (" +
         std::string(receipts::kInvoiceDraftCondition) + " OR " + active_recurrence("receipts") + " OR " +
         series_members + " OR " + cancels_recurring + " OR " + cancelled_by_stored + ")) OR " +
         duplicate_number_condition() + ")";
}

Result<std::vector<records::NumberConflict>> number_conflicts(database::Connection& connection) {
  auto statement = TRY(connection.prepare("SELECT invoice_number, id FROM receipts WHERE " +
                                          duplicate_number_condition() + " ORDER BY invoice_number, id"));
  std::vector<records::NumberConflict> conflicts;
  // Equal numbers arrive next to each other thanks to ORDER BY, so comparing with the last group
  // is enough. Rows (RE-1, a), (RE-1, b), (RE-2, c) give two groups, the first with a and b.
  // Without that order one number could open several groups.
  while (TRY(statement.step())) {
    std::string number = TRY(statement.text(0));
    std::string id = TRY(statement.text(1));
    if (conflicts.empty() || conflicts.back().number != number)
      conflicts.push_back(records::NumberConflict{std::move(number), {}});
    conflicts.back().receiptIds.push_back(std::move(id));
  }
  return conflicts;
}

// Of the issued invoices of a series only those with its latest next date keep their logo.
void strip_earlier_series_logos(std::vector<records::Receipt>& receipts) {
  // Latest next date by series id, compared as text, which orders dates correctly in
  // year-month-day form. A new entry starts as the empty text, so the first date replaces it.
  // Every receipt with a next date counts here, not only issued invoices.
  std::map<std::string, std::string> latest;
  for (const auto& receipt : receipts) {
    if (auto next = recurrence_next_date(receipt)) {
      auto& date = latest[next->first];
      date = std::max(date, next->second);
    }
  }
  for (auto& receipt : receipts) {
    const auto next = recurrence_next_date(receipt);
    // The first pass has entered each series met here, so at() finds it. The comparison is strict:
    // with 2025-02-01 and 2025-03-01 the first loses its logo, and receipts sharing the latest
    // date keep theirs.
    if (next && tax::is_issued_invoice_with_document(receipt) && next->second < latest.at(next->first))
      strip_invoice_logo_fields(receipt);
  }
}

}  // namespace

// The texts are copied into owned strings, so the result does not depend on the receipt staying
// alive. A missing series id or next date gives no pair, which keeps the receipt out of the logo
// trimming.
std::optional<std::pair<std::string, std::string>> recurrence_next_date(const records::Receipt& receipt) {
  const records::Value* recurrence = tax::invoice_data_field(receipt, "recurrence");
  const auto series = tax::json_text_field(recurrence, "seriesId");
  const auto next = tax::json_text_field(recurrence, "nextDate");
  if (!series || !next) return std::nullopt;
  return std::pair{std::string(*series), std::string(*next)};
}

// The trimming needs the complete list, because the latest date of a series is known only after
// all its loaded members were seen. A failed query returns its error and no partial result.
Result<records::InvoiceAttention> invoice_attention_items(database::Connection& connection) {
  records::InvoiceAttention attention;
  attention.receipts = TRY(receipts::load_receipt_rows(connection, attention_condition(), {}));
  attention.numberConflicts = TRY(number_conflicts(connection));
  strip_earlier_series_logos(attention.receipts);
  return attention;
}

}  // namespace moraven::listing
