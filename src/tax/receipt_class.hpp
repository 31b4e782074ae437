#pragma once
// What kind of document a receipt is: incoming or issued, quote, order
// confirmation, delivery note, draft or issued invoice, part of a recurring
// series. The one place where these are told apart.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/json_value.hpp"
#include "records/payment_views.hpp"
#include "records/receipt.hpp"
#include "tax/document_chain.hpp"

namespace moraven::tax {

using records::Receipt;

// The member `key` of the receipt's invoice data when that is an object.
const records::Value* invoice_data_field(const Receipt& receipt, std::string_view key);
// The text under `key` in an object value; none when absent or no text.
std::optional<std::string_view> json_text_field(const records::Value* object, std::string_view key);
// The number under `key` as a double; 0 when absent or no number.
double json_number_field(const records::Value* object, std::string_view key);
// The number under `key` when it is a finite JSON number; none otherwise.
std::optional<double> finite_json_number(const records::Value* object, std::string_view key);

// `invoiceData.documentType` when it is a text, else "invoice".
std::string_view document_type_of(const Receipt& receipt);

bool is_quote(const Receipt& receipt);
bool is_order_confirmation(const Receipt& receipt);
bool is_delivery_note(const Receipt& receipt);
// Documents that are never booked, paid or reported.
bool is_non_invoice_document(const Receipt& receipt);
bool is_advance_invoice(const Receipt& receipt);

enum class IssuedInvoiceVariant : std::uint8_t { ordinary = 0, advance = 1, credit_note = 2 };
IssuedInvoiceVariant issued_invoice_variant(const Receipt& receipt);

bool has_stored_document(const Receipt& receipt);
bool is_invoice_draft(const Receipt& receipt);
bool is_issued_invoice_with_document(const Receipt& receipt);
bool is_final_outgoing_invoice(const Receipt& receipt);
bool is_recurring_series_invoice(const Receipt& receipt);
std::optional<records::Value> recurrence_of(const Receipt& receipt);
bool is_positive_booked_receipt(const Receipt& receipt);

// A series row of the recurring-invoice listing: its latest receipt and whether it ended.
bool recurring_series_active(const Receipt& latest, bool ended);
std::string recurring_next_date(const Receipt& latest);

// "Offen" 0, "Teilbezahlt" 1, "Überfällig" 2, "Bezahlt" 3, "Storniert" 4, else 255.
std::uint8_t payment_status_index(std::string_view label);

// One entry of a partner's document history for an issued document or a mail about it.
records::PartnerHistoryEntry partner_document_history_row(const Receipt& receipt, bool cancelled,
                                                          std::string date, std::string at, std::string kind,
                                                          std::optional<double> amount,
                                                          std::optional<std::int64_t> open_cents,
                                                          std::optional<std::string> reminder_kind);

// One line of an issued document with the caller's entry for it.
template <class Entry>
struct ReceiptLineView {
  std::string id;
  std::optional<double> quantity;
  std::optional<Entry> entry;
};

template <class Entry>
struct ReceiptLinesView {
  std::string receiptId;
  std::vector<ReceiptLineView<Entry>> lines;
};

// The lines of `invoiceData.lines` that are objects with a text id, in order.
template <class Entry>
ReceiptLinesView<Entry> receipt_lines_view(const Receipt& receipt,
                                           const std::map<std::string, Entry>& entries) {
  ReceiptLinesView<Entry> view{receipt.id, {}};
  for (const records::Value& line : invoice_lines_of(receipt)) {
    std::optional<std::string_view> id = line_id_of(line);
    if (!id) continue;
    ReceiptLineView<Entry> row{std::string(*id), std::nullopt, std::nullopt};
    row.quantity = finite_json_number(&line, "quantity");
    if (auto found = entries.find(row.id); found != entries.end()) row.entry = found->second;
    view.lines.push_back(std::move(row));
  }
  return view;
}

// The bytes of a partner hand-over payload (standard Base64 with padding);
// fails with "core-accounting.partnerHandoverInvalid".
Result<std::vector<std::uint8_t>> decode_partner_handover(std::string_view payload);

}  // namespace moraven::tax
