/*
 * Classifies receipts by their free-form invoice data, their status and their stored paths. Small
 * JSON readers turn absent or wrongly typed members into a fallback instead of failing, and the
 * predicates build on them: the document type and the stored-document test together separate
 * drafts from issued invoices. The same readers serve the recurring-series questions and the
 * partner history rows.
 */
#include "tax/receipt_class.hpp"

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"

namespace moraven::tax {

// Returns a pointer into the receipt, so the receipt must outlive its use. Null covers missing
// data and data that is not an object, and the JSON readers below accept that null, which lets
// calls be nested.
const records::Value* invoice_data_field(const Receipt& receipt, std::string_view key) {
  if (!receipt.invoiceData || !receipt.invoiceData->is_object()) return nullptr;
  return receipt.invoiceData->find(key);
}

std::optional<std::string_view> json_text_field(const records::Value* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return std::nullopt;
  const records::Value* value = object->find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // The view does not own its text; the JSON object has to stay alive and unchanged while it is
  // used.
  return std::string_view(value->as_string());
}

double json_number_field(const records::Value* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return 0;
  const records::Value* value = object->find(key);
  if (value == nullptr || !value->is_number()) return 0;
  return value->as_double();
}

// Unlike json_number_field, this keeps a missing number apart from a real 0 and refuses NaN and
// infinity.
std::optional<double> finite_json_number(const records::Value* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return std::nullopt;
  const records::Value* value = object->find(key);
  if (value == nullptr || !value->is_number() || !std::isfinite(value->as_double())) return std::nullopt;
  return value->as_double();
}

// A receipt without invoice data also answers "invoice", so callers that mean issued documents
// must test invoiceData themselves.
std::string_view document_type_of(const Receipt& receipt) {
  if (!receipt.invoiceData) return "invoice";
  return json_text_field(&*receipt.invoiceData, "documentType").value_or("invoice");
}

bool is_quote(const Receipt& receipt) { return document_type_of(receipt) == "quote"; }
bool is_order_confirmation(const Receipt& receipt) {
  return document_type_of(receipt) == "order-confirmation";
}
bool is_delivery_note(const Receipt& receipt) { return document_type_of(receipt) == "delivery-note"; }

bool is_non_invoice_document(const Receipt& receipt) {
  return is_quote(receipt) || is_order_confirmation(receipt) || is_delivery_note(receipt);
}

bool is_advance_invoice(const Receipt& receipt) {
  const records::Value* advance = invoice_data_field(receipt, "advanceInvoice");
  // Only a JSON true counts; the text "true" does not.
  return advance != nullptr && advance->is_bool() && advance->as_bool();
}

IssuedInvoiceVariant issued_invoice_variant(const Receipt& receipt) {
  // Tested first, so a credit note that also carries the advance flag is still a credit note.
  if (document_type_of(receipt) == "credit-note") return IssuedInvoiceVariant::credit_note;
  if (is_advance_invoice(receipt)) return IssuedInvoiceVariant::advance;
  return IssuedInvoiceVariant::ordinary;
}

// An empty path counts as no document, but the status "Abgelegt" is enough without any path.
bool has_stored_document(const Receipt& receipt) {
  return (receipt.originalPath && !receipt.originalPath->empty()) ||
         (receipt.filedPath && !receipt.filedPath->empty()) || receipt.status == "Abgelegt";
}

// Draft and issued invoice exclude each other through has_stored_document; a receipt without
// invoice data is neither.
bool is_invoice_draft(const Receipt& receipt) {
  return receipt.invoiceData.has_value() && !is_non_invoice_document(receipt) &&
         !has_stored_document(receipt);
}

bool is_issued_invoice_with_document(const Receipt& receipt) {
  return receipt.invoiceData.has_value() && !is_non_invoice_document(receipt) && has_stored_document(receipt);
}

bool is_final_outgoing_invoice(const Receipt& receipt) {
  return receipt.kind == "income" && is_issued_invoice_with_document(receipt) &&
         document_type_of(receipt) == "invoice";
}

bool is_recurring_series_invoice(const Receipt& receipt) {
  // Credit notes and quotes are turned away even if they carry a series id.
  if (document_type_of(receipt) != "invoice" || !receipt.invoiceData) return false;
  std::optional<std::string_view> series =
      json_text_field(invoice_data_field(receipt, "recurrence"), "seriesId");
  return series && !series->empty();
}

std::optional<records::Value> recurrence_of(const Receipt& receipt) {
  const records::Value* recurrence = invoice_data_field(receipt, "recurrence");
  // Returns a copy only when the series id is a non-empty text, so a recurrence block with
  // "seriesId" "" gives none.
  if (recurrence == nullptr || !is_recurring_series_invoice(receipt)) return std::nullopt;
  return *recurrence;
}

bool is_positive_booked_receipt(const Receipt& receipt) {
  // The filing condition binds expenses alone; other kinds need just a gross amount above 0.
  return receipt.grossAmount > 0 && (receipt.kind != "expense" || receipt.status == "Abgelegt");
}

// The ended flag outranks the stored "active" flag, and an absent or non-boolean flag means
// inactive. The series id is not examined here.
bool recurring_series_active(const Receipt& latest, bool ended) {
  if (ended) return false;
  const records::Value* recurrence = invoice_data_field(latest, "recurrence");
  if (recurrence == nullptr || !recurrence->is_object()) return false;
  const records::Value* active = recurrence->find("active");
  return active != nullptr && active->is_bool() && active->as_bool();
}

std::string recurring_next_date(const Receipt& latest) {
  // An open draft is itself the next invoice, so its own date wins over the stored "nextDate".
  if (is_invoice_draft(latest)) return latest.invoiceDate;
  return std::string(json_text_field(invoice_data_field(latest, "recurrence"), "nextDate").value_or(""));
}

std::uint8_t payment_status_index(std::string_view label) {
  if (label == "Offen") return 0;
  if (label == "Teilbezahlt") return 1;
  // The literal is split because a hex escape takes in all hex digits that follow, and the "b" and
  // "e" of the next part would be read as such.
  if (label ==
      "\xc3\x9c"
      "berf\xc3\xa4llig")
    return 2;
  if (label == "Bezahlt") return 3;
  if (label == "Storniert") return 4;
  return 255;
}

records::PartnerHistoryEntry partner_document_history_row(const Receipt& receipt, bool cancelled,
                                                          std::string date, std::string at, std::string kind,
                                                          std::optional<double> amount,
                                                          std::optional<std::int64_t> open_cents,
                                                          std::optional<std::string> reminder_kind) {
  records::PartnerHistoryEntry entry;
  entry.date = std::move(date);
  entry.at = std::move(at);
  entry.kind = std::move(kind);
  entry.receiptId = receipt.id;
  // The check is needed because document_type_of would call a receipt without invoice data an
  // "invoice".
  entry.documentType = receipt.invoiceData ? std::string(document_type_of(receipt)) : std::string("receipt");
  entry.number = receipt.invoiceNumber;
  entry.amount = amount;
  entry.currency = receipt.currency;
  entry.openCents = open_cents;
  entry.income = receipt.kind == "income";
  entry.cancelled = cancelled;
  entry.reminderKind = std::move(reminder_kind);
  return entry;
}

Result<std::vector<std::uint8_t>> decode_partner_handover(std::string_view payload) {
  auto bytes = app::decode_base64_strict(payload);
  // The decoder's failure is replaced by one translated message, so callers do not learn which
  // part of the payload was wrong.
  if (!bytes) return fail(i18n::translate("core-accounting.partnerHandoverInvalid"));
  return std::move(*bytes);
}

}  // namespace moraven::tax
