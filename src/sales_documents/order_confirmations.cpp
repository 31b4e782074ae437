/*
 * Checks an order confirmation against its neighbours in the chain, the invoices that bill it and
 * the quote it follows. Both functions only read and report, so the caller has to act on the
 * status.
 */
#include "sales_documents/order_confirmations.hpp"

#include "i18n/translate.hpp"
#include "sales_documents/billed_quantities.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::sales_documents {

Status check_confirmation_without_invoices(database::Connection& connection,
                                           const std::string& confirmation_id) {
  if (!TRY(billed_lines_of(connection, confirmation_id, "")).empty())
    return fail(i18n::translate("core-receipts.confirmationHasInvoices"));
  return {};
}

Status check_confirmation_consistency(database::Connection& connection, const Receipt& document,
                                      const LiveReceiptLoader& live_receipt) {
  if (!tax::is_order_confirmation(document) || tax::invoice_data_field(document, "confirmationCancelledAt"))
    return {};
  const auto quote =
      TRY(live_receipt(connection, tax::receipt_reference_document_id(document).value_or(std::string())));
  if (!quote || !tax::is_quote(*quote) || !tax::has_stored_document(*quote) ||
      tax::quote_decision_of(*quote) != "accepted")
    return fail(i18n::translate("core-receipts.confirmationQuoteNotAccepted"));
  // The list must hold exactly this document, so an empty one fails too: the confirmation has to
  // be back in the table and out of the trash before this check runs.
  if (TRY(valid_confirmation_ids(connection, quote->id)) != std::vector<std::string>{document.id})
    return fail(i18n::translate("core-receipts.otherConfirmationExists"));
  // Billed lines are counted per source document, so invoices of the quote itself would not reduce
  // what the confirmation still offers.
  if (!TRY(billed_lines_of(connection, quote->id, "")).empty())
    return fail(i18n::translate("core-receipts.quoteBilledDirectly"));
  return {};
}

}  // namespace moraven::sales_documents
