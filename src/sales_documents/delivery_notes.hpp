#pragma once
// A delivery note follows an issued, accepted quote.

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "sales_documents/follow_ups.hpp"

namespace moraven::sales_documents {

// A delivery note that follows a document must follow a quote that can
// still be delivered (`billing_source_of` passes); other documents pass.
[[nodiscard]] Status check_source_document(database::Connection& connection, const Receipt& document,
                                           const LiveReceiptLoader& live_receipt);

}  // namespace moraven::sales_documents
