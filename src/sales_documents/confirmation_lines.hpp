#pragma once
// What an order confirmation may change of its quote: fewer lines, smaller
// quantities and larger discounts, and the document's own texts and dates;
// everything else repeats the quote.

#include <optional>

#include "core/result.hpp"
#include "records/json_value.hpp"
#include "records/receipt.hpp"

namespace moraven::sales_documents {

// The invoice data without the keys each document of the chain has of its
// own; none when the invoice data is no object.
std::optional<records::Object> shared_invoice_data(const records::Receipt& document);

// The confirmation repeats the quote's lines in `quoteLines`, confirms each
// quote line at most once with a quantity above 0 and at most the quoted one
// and a discount from the quoted one to 100, changes nothing else of a line,
// of the shared invoice data, the vendor, currency or tax case, and its
// amounts do not exceed the quote's (they equal them when nothing changed),
// within 0.011 each.
[[nodiscard]] Status validate_confirmation_lines(const records::Receipt& quote,
                                                 const records::Receipt& confirmation);

}  // namespace moraven::sales_documents
