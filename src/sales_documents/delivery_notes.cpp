/*
 * Decides whether a delivery note may follow its quote, both for a note being issued and for a
 * document whose type is not yet known. Both functions leave the judgement of the quote to
 * `billing_source_of` and pass its error on; the receipt it returns is dropped, since only success
 * matters here.
 */
#include "sales_documents/delivery_notes.hpp"

#include "i18n/translate.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::sales_documents {

Status issue_delivery_note(database::Connection& connection, const Receipt& note, const std::string& quote_id,
                           const LiveReceiptLoader& live_receipt) {
  // A note without a reference compares unequal to `quote_id`, so it is refused here as well.
  if (!tax::is_delivery_note(note) || tax::receipt_reference_document_id(note) != quote_id)
    return fail(i18n::translate("core-receipts.deliveryNoteFromQuote"));
  if (TRY(live_receipt(connection, note.id))) return fail(i18n::translate("core-receipts.deliveryNoteAlwaysNew"));
  TRY(billing_source_of(connection, quote_id, live_receipt));
  return {};
}

Status check_source_document(database::Connection& connection, const Receipt& document,
                             const LiveReceiptLoader& live_receipt) {
  const auto quote_id = tax::receipt_reference_document_id(document);
  if (!tax::is_delivery_note(document) || !quote_id) return {};
  TRY(billing_source_of(connection, *quote_id, live_receipt));
  return {};
}

}  // namespace moraven::sales_documents
