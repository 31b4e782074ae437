#pragma once
// The receipt snapshot: one in-memory picture of the live receipts with what
// the list needs beyond their own rows, cached on the workspace connection
// until the database changes. It carries what the task "unsent" is decided
// from; the payment side of a row comes with the settlement state.

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "core/result.hpp"
#include "database/read_cache.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"

namespace moraven::listing {

// One per live receipt.
struct ListingSummary {
  std::string invoiceDate;
  double grossAmount = 0;
  bool invoiceDraft = false;
  bool nonInvoiceDocument = false;  // quote, order confirmation or delivery note
  // An issued invoice whose last invoice delivery is not "sent", not cancelled
  // by an issued cancellation, and not the cancellation of such an invoice.
  bool unsent = false;
  bool syncConflict = false;
};

struct ReceiptSnapshot {
  std::map<std::string, ListingSummary> summaries;  // by receipt id
};

// Adds the ids of the issued income invoices whose last invoice delivery is
// not an object with "status" "sent".
void unsent_issued_invoices(std::span<const records::Receipt> receipts, std::set<std::string>& ids);

[[nodiscard]] Result<ReceiptSnapshot> build_receipt_snapshot(database::Connection& connection);

// The snapshot through the read cache: shared while the database is unchanged.
[[nodiscard]] Result<std::shared_ptr<const ReceiptSnapshot>> cached_receipt_snapshot(
    const database::ReadCacheParts& cache, database::Connection& connection);

}  // namespace moraven::listing
