#pragma once
// Which receipts a list request selects: the rows of its SQL filter, on the
// snapshot way checked against the receipt snapshot, kept by payment state,
// tax dates and what is due, given their tasks and ordered by them.

#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "listing/filter.hpp"
#include "listing/payment_state.hpp"
#include "listing/snapshot.hpp"
#include "records/listing.hpp"
#include "tax/dates.hpp"

namespace moraven::listing {

// Whether the request is answered against the receipt snapshot.
bool takes_snapshot_way(const records::ReceiptPageRequest& request);

// The snapshot way: the matching rows in their final order.
[[nodiscard]] Result<std::vector<ListingRow>> apply_payment_status_filter(
    database::Connection& connection, const records::ReceiptPageRequest& request, const ReceiptFilter& filter,
    const ReceiptSnapshot& snapshot, tax::Date today);

// The ids of the receipts the request selects.
[[nodiscard]] Result<std::set<std::string>> select_receipts_by_filter(
    database::Connection& connection, const records::ReceiptPageRequest& request,
    const ReceiptSnapshot& snapshot, tax::Date today);

}  // namespace moraven::listing
