#include "listing/snapshot.hpp"

#include "receipts/delivery.hpp"
#include "receipts/rows.hpp"
#include "tax/receipt_class.hpp"
#include "vault/conflicts.hpp"

namespace moraven::listing {

namespace {

Result<std::set<std::string>> conflict_receipt_ids(database::Connection& connection) {
  std::set<std::string> ids;
  for (const auto& conflict : TRY(vault::list_receipt_conflicts(connection))) ids.insert(conflict.receiptId);
  return ids;
}

}  // namespace

void unsent_issued_invoices(std::span<const records::Receipt> receipts, std::set<std::string>& ids) {
  for (const auto& receipt : receipts) {
    if (receipt.kind != "income" || !tax::is_issued_invoice_with_document(receipt)) continue;
    const auto delivery = receipts::last_invoice_delivery(receipt);
    const bool sent =
        delivery && tax::json_text_field(&*delivery, "status") == std::optional<std::string_view>("sent");
    if (!sent) ids.insert(receipt.id);
  }
}

Result<ReceiptSnapshot> build_receipt_snapshot(database::Connection& connection) {
  const auto receipts = TRY(receipts::list_live_receipts_lean(connection));
  const auto conflicts = TRY(conflict_receipt_ids(connection));

  std::set<std::string> cancelled_by_issued;
  for (const auto& receipt : receipts) {
    if (receipt.cancelsReceiptId && tax::is_issued_invoice_with_document(receipt))
      cancelled_by_issued.insert(*receipt.cancelsReceiptId);
  }
  std::set<std::string> unsent;
  unsent_issued_invoices(receipts, unsent);

  ReceiptSnapshot snapshot;
  for (const auto& receipt : receipts) {
    ListingSummary summary;
    summary.invoiceDate = receipt.invoiceDate;
    summary.grossAmount = receipt.grossAmount;
    summary.invoiceDraft = tax::is_invoice_draft(receipt);
    summary.nonInvoiceDocument = tax::is_non_invoice_document(receipt);
    summary.unsent = unsent.contains(receipt.id) && !cancelled_by_issued.contains(receipt.id) &&
                     !(receipt.cancelsReceiptId && unsent.contains(*receipt.cancelsReceiptId));
    summary.syncConflict = conflicts.contains(receipt.id);
    snapshot.summaries.emplace(receipt.id, std::move(summary));
  }
  return snapshot;
}

Result<std::shared_ptr<const ReceiptSnapshot>> cached_receipt_snapshot(const database::ReadCacheParts& cache,
                                                                       database::Connection& connection) {
  return database::memoized_read<ReceiptSnapshot>(
      cache, connection, database::CachedRead::receipt_snapshot,
      [&](database::ReadCache*) { return build_receipt_snapshot(connection); });
}

}  // namespace moraven::listing
