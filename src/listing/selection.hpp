#pragma once
// Which receipts a list request selects: the rows of its SQL filter, on the
// snapshot way checked against the receipt snapshot, given their tasks and
// kept or ordered by them.

#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "listing/filter.hpp"
#include "listing/snapshot.hpp"
#include "records/listing.hpp"
#include "tax/dates.hpp"

namespace moraven::listing {

struct ListingRow {
  std::string receiptId;
  std::vector<records::ReceiptTask> tasks;
  const ListingSummary* summary = nullptr;  // borrowed from the snapshot
};

// The row of a receipt the list query found; "core-receipts.listOutdated"
// when the snapshot does not know it.
[[nodiscard]] Result<ListingRow> check_listing_current(const ReceiptSnapshot& snapshot,
                                                       const std::string& id);

// The tasks of a row as of `today`, in the order they are made.
std::vector<records::ReceiptTask> listing_tasks(const ListingSummary& summary, tax::Date today);

// Lower comes first in a row's tasks and in the inbox.
int task_priority(const records::ReceiptTask& task);

// The snapshot way: the matching rows in their final order.
[[nodiscard]] Result<std::vector<ListingRow>> apply_payment_status_filter(
    database::Connection& connection, const records::ReceiptPageRequest& request, const ReceiptFilter& filter,
    const ReceiptSnapshot& snapshot, tax::Date today);

// The ids of the receipts the request selects.
[[nodiscard]] Result<std::set<std::string>> select_receipts_by_filter(
    database::Connection& connection, const records::ReceiptPageRequest& request,
    const ReceiptSnapshot& snapshot, tax::Date today);

}  // namespace moraven::listing
