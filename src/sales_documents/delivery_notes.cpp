#include "sales_documents/delivery_notes.hpp"

#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::sales_documents {

Status check_source_document(database::Connection& connection, const Receipt& document,
                             const LiveReceiptLoader& live_receipt) {
  const auto quote_id = tax::receipt_reference_document_id(document);
  if (!tax::is_delivery_note(document) || !quote_id) return {};
  TRY(billing_source_of(connection, *quote_id, live_receipt));
  return {};
}

}  // namespace moraven::sales_documents
