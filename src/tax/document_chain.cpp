/*
 * Reads lines, line ids, the quote decision and the source reference out of a receipt's invoice
 * data, with an empty result where a part is absent or of another type. Lines and ids are views
 * into the data passed in, so that data must outlive them.
 */
#include "tax/document_chain.hpp"

#include <algorithm>

#include "tax/receipt_class.hpp"

namespace moraven::tax {

std::span<const records::Value> invoice_lines_of(const records::Receipt& receipt) {
  if (!receipt.invoiceData) return {};
  return invoice_lines_of(*receipt.invoiceData);
}

std::span<const records::Value> invoice_lines_of(const records::Value& invoice_data) {
  const records::Value* lines = invoice_data.find("lines");
  if (lines == nullptr || !lines->is_array()) return {};
  return lines->as_array();
}

std::optional<std::string_view> line_id_of(const records::Value& line) {
  return json_text_field(&line, "id");
}

const records::Value* line_with_id(std::span<const records::Value> lines, std::string_view id) {
  // An empty optional equals no text, so a line without an id is not found even when `id` is
  // empty.
  const auto found = std::ranges::find_if(lines, [&](const records::Value& line) { return line_id_of(line) == id; });
  return found == lines.end() ? nullptr : &*found;
}

std::string_view quote_decision_of(const records::Receipt& receipt) {
  if (!receipt.invoiceData) return {};
  return json_text_field(&*receipt.invoiceData, "quoteDecision").value_or("");
}

std::optional<std::string> receipt_reference_document_id(const records::Receipt& receipt) {
  if (!receipt.invoiceData) return std::nullopt;
  return json_text_field(&*receipt.invoiceData, "referenceDocumentId").transform([](std::string_view id) {
    return std::string(id);
  });
}

bool same_source_lines(const records::Receipt& a, const records::Receipt& b) {
  const auto source = receipt_reference_document_id(a);
  // Without the first test, two receipts that both lack a source would compare as equal.
  if (!source || source != receipt_reference_document_id(b)) return false;
  return std::ranges::any_of(invoice_lines_of(a), [&](const records::Value& line) {
    const auto id = line_id_of(line);
    // The test of `id` is needed for the same reason: two lines without ids would otherwise count
    // as shared.
    return id && std::ranges::any_of(invoice_lines_of(b),
                                     [&](const records::Value& other) { return line_id_of(other) == id; });
  });
}

// A quote needs its stored document before its keys open up; an order confirmation qualifies
// without that test. The returned views point to string literals and stay valid.
std::vector<std::string_view> quote_workflow_fields(const records::Receipt& receipt) {
  if (is_quote(receipt) && has_stored_document(receipt)) return {"quoteDecision", "quoteDecidedAt"};
  if (is_order_confirmation(receipt)) return {"confirmationCancelledAt", "confirmationCancelReason"};
  if (is_issued_invoice_with_document(receipt)) return {"recurrence"};
  return {};
}

}  // namespace moraven::tax
