#pragma once
// One page of the receipt list. A request without payment, task, due or tax
// options is answered from the database alone (count and page); any of them
// takes the snapshot way: the ids of all matching rows, filtered, annotated
// and ordered against the cached receipt snapshot, with the totals.

#include "core/result.hpp"
#include "database/read_cache.hpp"
#include "database/sqlite.hpp"
#include "records/listing.hpp"
#include "tax/dates.hpp"

namespace moraven::listing {

// Under the workspace connection lock; `cache` is the storage state's read cache.
[[nodiscard]] Result<records::ReceiptPage> build_receipt_page(database::Connection& connection,
                                                              const records::ReceiptPageRequest& request,
                                                              const database::ReadCacheParts& cache,
                                                              tax::Date today);

}  // namespace moraven::listing
