/*
 * Builds the material for an invoice mail from storage: the receipt row first, then its stored
 * PDF, then the e-invoice found inside that PDF. The first check that fails ends the load with its
 * own translated text, so the order of the checks decides what the user reads. stored_xrechnung
 * runs the same load and keeps just the XML, so it refuses the same receipts.
 */
#include "email/invoice_mail_documents.hpp"

#include "i18n/translate.hpp"
#include "invoice_import/pdf_container.hpp"
#include "receipts/filing.hpp"
#include "receipts/rows.hpp"
#include "tax/receipt_class.hpp"
#include "vault/conflicts.hpp"

namespace moraven::email {

namespace {

// Issued invoices and quotes with their stored document, order confirmations
// and delivery notes.
bool is_mailable_document(const records::Receipt& r) {
  if (r.kind != "income") return false;
  // An order confirmation or delivery note passes here without a stored document. It then fails at
  // the originalPath check with pdfMissing, while a quote without one gets documentUnavailable.
  return tax::is_issued_invoice_with_document(r) || (tax::is_quote(r) && tax::has_stored_document(r)) ||
         tax::is_order_confirmation(r) || tax::is_delivery_note(r);
}

}  // namespace

Result<InvoiceMailDocuments> load_invoice_mail_documents(storage::Storage& storage,
                                                         std::string_view receipt_id) {
  auto guard = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  const auto receipt = TRY(receipts::fetch_live_receipt(connection.connection(), receipt_id));
  if (!receipt || !is_mailable_document(*receipt))
    return fail(i18n::translate("core-mail.documentUnavailable"));
  if (TRY(vault::receipt_in_conflict(connection.connection(), receipt->id)))
    return fail(i18n::translate("core-mail.documentConflict"));
  if (!receipt->originalPath) return fail(i18n::translate("core-mail.pdfMissing"));
  if (receipt->mimeType != "application/pdf") return fail(i18n::translate("core-mail.attachmentNotPdf"));
  InvoiceMailDocuments documents{receipt->invoiceNumber,
                                 TRY(receipts::read_store_file(guard.root(), *receipt->originalPath)),
                                 receipt->originalFileName, std::nullopt};
  // A PDF without an embedded e-invoice is no error; eInvoice just stays empty.
  documents.eInvoice = invoice_import::embedded_e_invoice_of_pdf(documents.pdf);
  return documents;
}

Result<std::optional<std::vector<std::uint8_t>>> stored_xrechnung(storage::Storage& storage,
                                                                  std::string_view receipt_id) {
  const InvoiceMailDocuments documents = TRY(load_invoice_mail_documents(storage, receipt_id));
  // Success with an empty optional, which callers can tell apart from a refused document.
  if (!documents.eInvoice) return std::optional<std::vector<std::uint8_t>>{};
  return std::optional<std::vector<std::uint8_t>>(std::in_place, documents.eInvoice->begin(),
                                                  documents.eInvoice->end());
}

}  // namespace moraven::email
