#pragma once
// The pieces of SQL over the table `receipts` that every rule of the sales
// document chain shares.

#include <string_view>

namespace moraven::sales_documents {

// The id of the document a row follows (`invoiceData.referenceDocumentId`).
inline constexpr std::string_view kReferenceSql = "json_extract(invoice_json, '$.referenceDocumentId')";

// The row's document is issued: it has a stored document.
inline constexpr std::string_view kStoredDocumentSql =
    "(COALESCE(original_path, '') <> '' OR COALESCE(filed_path, '') <> '' OR status = 'Abgelegt')";

// The ids of the invoices that an issued cancellation document, not in the
// trash, cancels.
inline constexpr std::string_view kIssuedCancellationsSql =
    "SELECT cancels_receipt_id FROM receipts WHERE deleted_at IS NULL AND cancels_receipt_id IS NOT NULL AND "
    "invoice_json IS NOT NULL AND (COALESCE(original_path, '') <> '' OR COALESCE(filed_path, '') <> '' OR "
    "status = 'Abgelegt') AND NOT COALESCE(document_type, 'invoice') IN ('quote', 'order-confirmation', "
    "'delivery-note')";

}  // namespace moraven::sales_documents
