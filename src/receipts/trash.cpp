/*
 * Marks receipts as deleted by setting a time in their row and appending a delete event; the row
 * itself stays. delete_receipt checks payments and hands over to trash_receipt, which applies the
 * rules for each kind of document before set_deleted_at writes. trash_bare_receipt takes a shorter
 * way to the same write for receipts without content.
 */
#include "receipts/trash.hpp"

#include "i18n/translate.hpp"
#include "receipts/delivery.hpp"
#include "receipts/journal.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "sales_documents/order_confirmations.hpp"
#include "sales_documents/quote_versions.hpp"
#include "settlements/guards.hpp"
#include "tax/receipt_class.hpp"
#include "vault/events.hpp"

namespace moraven::receipts {

Status ensure_no_payments_before_deletion(database::Connection& connection,
                                          const std::vector<std::string>& ids) {
  return settlements::ensure_no_payments_before_deletion(connection, settlement_reads(), ids);
}

// Does not check that the receipt exists or is live: a second call would replace the first
// deletion time. The callers here look for a live receipt beforehand.
Status set_deleted_at(database::Connection& connection, const std::string& id) {
  const std::string deleted_at = vault::utc_now_text();
  TRY(connection.run("UPDATE receipts SET deleted_at = ?1 WHERE id = ?2", {deleted_at, id}));
  TRY(append_receipt_delete_event(connection, id, deleted_at));
  return {};
}

Result<std::optional<std::string>> trash_state_of(database::Connection& connection, std::string_view receipt_id) {
  auto statement = TRY(connection.prepare("SELECT deleted_at FROM receipts WHERE id = ?1"));
  TRY(statement.bind_all({std::string(receipt_id)}));
  // Keeps a missing row apart from a live receipt, whose empty column gives a result without a
  // time.
  if (!TRY(statement.step())) return fail(i18n::translate("core-receipts.receiptGone"));
  return statement.optional_text(0);
}

Result<bool> receipt_exists(database::Connection& connection, std::string_view receipt_id) {
  auto statement = TRY(connection.prepare("SELECT 1 FROM receipts WHERE id = ?1"));
  TRY(statement.bind_all({std::string(receipt_id)}));
  return statement.step();
}

Status trash_bare_receipt(database::Connection& connection, const std::string& id) {
  const auto live = TRY(fetch_live_receipt(connection, id));
  if (!live) return {};
  if (live->invoiceData || live->originalPath) return {};
  const auto hash = TRY(receipt_content_hash(connection, id));
  // An empty hash counts as no content, the same as a missing one.
  if (hash && !hash->empty()) return {};
  return set_deleted_at(connection, id);
}

// Payments are not checked here, so a caller other than delete_receipt has to run
// ensure_no_payments_before_deletion itself.
Status trash_receipt(database::Connection& connection, const std::string& id,
                     const std::optional<std::string>& expected_event_id) {
  // Comes first, so a caller with an outdated version is told so before any rule about the
  // document applies.
  TRY(ensure_receipt_unchanged(connection, id, expected_event_id));
  const auto live = TRY(fetch_live_receipt(connection, id));
  if (!live) return {};
  if (tax::is_issued_invoice_with_document(*live))
    return fail(i18n::translate("core-receipts.issuedInvoiceDeletion"));
  // Quotes without a stored document skip this check.
  if (tax::is_quote(*live) && tax::has_stored_document(*live))
    TRY(sales_documents::check_quote_deletable(connection, *live));
  if (tax::is_order_confirmation(*live)) {
    // A confirmation that was sent is kept; one not yet sent must also have no invoices built on
    // it.
    if (has_recorded_dispatch(*live, {"order-confirmation"}))
      return fail(i18n::translate("core-receipts.sentOrderConfirmationKept"));
    TRY(sales_documents::check_confirmation_without_invoices(connection, live->id));
  }
  auto transaction = TRY(database::Transaction::begin(connection));
  TRY(set_deleted_at(connection, id));
  return transaction.commit();
}

Status delete_receipt(storage::Storage& storage, const std::string& id,
                      const std::optional<std::string>& expected_event_id) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  // The same locked connection serves this check and the deletion, and the lock is held until both
  // are done.
  TRY(ensure_no_payments_before_deletion(connection.connection(), {id}));
  return trash_receipt(connection.connection(), id, expected_event_id);
}

}  // namespace moraven::receipts
