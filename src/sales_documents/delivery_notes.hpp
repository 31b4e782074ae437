#pragma once
// A delivery note follows an issued, accepted quote.

#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "sales_documents/follow_ups.hpp"

namespace moraven::sales_documents {

// A new delivery note of the quote: it follows the quote itself (also when
// the quote has an order confirmation), no receipt in the books has its id
// yet, and the quote can be delivered (`billing_source_of` passes).
[[nodiscard]] Status issue_delivery_note(database::Connection& connection, const Receipt& note,
                                         const std::string& quote_id, const LiveReceiptLoader& live_receipt);

// A delivery note that follows a document must follow a quote that can
// still be delivered (`billing_source_of` passes); other documents pass.
[[nodiscard]] Status check_source_document(database::Connection& connection, const Receipt& document,
                                           const LiveReceiptLoader& live_receipt);

}  // namespace moraven::sales_documents
