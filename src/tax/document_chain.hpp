#pragma once
// What the chain of sales documents (quote, order confirmation, delivery
// note, invoice) reads of one document's invoice data: its lines and their
// ids, the customer's decision on a quote, the source document it follows,
// and the keys that may change in place once the document is issued.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_value.hpp"
#include "records/receipt.hpp"

namespace moraven::tax {

// `invoiceData.lines`; empty when the invoice data is no object or `lines` no array.
std::span<const records::Value> invoice_lines_of(const records::Receipt& receipt);
// The same of invoice data read from its stored JSON.
std::span<const records::Value> invoice_lines_of(const records::Value& invoice_data);
// The text `id` of a line object; none otherwise. Lines are matched across
// documents by this id, so a line without one takes part in no line rule.
std::optional<std::string_view> line_id_of(const records::Value& line);
// The first of the lines whose id is `id`; none when no line has it.
const records::Value* line_with_id(std::span<const records::Value> lines, std::string_view id);
// `invoiceData.quoteDecision` when it is a text, else the empty text.
std::string_view quote_decision_of(const records::Receipt& receipt);
// `invoiceData.referenceDocumentId` when it is a text: the document this one follows.
std::optional<std::string> receipt_reference_document_id(const records::Receipt& receipt);
// Both follow the same source document and share at least one line id.
bool same_source_lines(const records::Receipt& a, const records::Receipt& b);
// The invoice-data keys that change in place on an issued document without a
// new version: the decision of an issued quote, the cancellation of an order
// confirmation, the recurrence of an issued invoice.
std::vector<std::string_view> quote_workflow_fields(const records::Receipt& receipt);

}  // namespace moraven::tax
