#pragma once
// The totals a receipt page reports: income and expenses per currency over
// the kept rows, and the inbox counters with what is open to collect and to
// pay over all receipts.

#include <span>
#include <vector>

#include "listing/payment_state.hpp"
#include "listing/snapshot.hpp"
#include "records/listing.hpp"

namespace moraven::listing {

// By currency text; settled advances and tax payments are left out.
std::vector<records::CurrencySummary> currency_summaries(std::span<const ListingRow> rows);

// `today` as YYYY-MM-DD.
records::InboxSummary inbox_summary(std::span<const ListingRow> rows,
                                    const std::vector<std::vector<records::TaskKind>>& count_tasks,
                                    const ReceiptSnapshot& snapshot, std::string_view today);

}  // namespace moraven::listing
