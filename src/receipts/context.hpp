#pragma once
// Pieces of the receipt context that other lookups lean on: receipts loaded
// in the order of an id list, and the settlement issue texts, each in the
// interface language and in German.

#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"

namespace moraven::receipts {

// The live receipts of the ids, in the ids' order; an id without a live
// receipt (also one listed twice) fails with "core-receipts.listReceiptGone".
[[nodiscard]] Result<std::vector<records::Receipt>> load_receipts_in_order(database::Connection& connection,
                                                                           std::span<const std::string> ids);

struct IssueText {
  std::string text;    // interface language
  std::string german;  // kept alongside for the records
};

IssueText payment_history_incomplete_text();
IssueText payments_contradictory_text();
IssueText receipt_conflict_text();

}  // namespace moraven::receipts
