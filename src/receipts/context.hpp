#pragma once
// What the editor and the dispatch dialogs load for one receipt: the receipt
// with the receipts linked to it by cancellation, their payment rows and
// states, and the private shares earlier receipts of the counterparty used.
// Also pieces other lookups lean on: receipts loaded in the order of an id
// list, and the settlement issue texts in the interface language and German.

#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "master_data/matching.hpp"
#include "records/receipt.hpp"
#include "records/settlement.hpp"
#include "settlements/state.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

// The live receipts of the ids, in the ids' order; an id without a live
// receipt (also one listed twice) fails with "core-receipts.listReceiptGone".
[[nodiscard]] Result<std::vector<records::Receipt>> load_receipts_in_order(database::Connection& connection,
                                                                           std::span<const std::string> ids);

using ReceiptContextState = records::PaymentState;
using ReceiptContext = records::ReceiptContextOf<settlements::ReceiptPaymentSummary>;

// The same partner when both receipts name known partners (after merges),
// else the same vendor by its letters and digits, lower-cased.
bool same_counterparty(const records::Receipt& a, const records::Receipt& b,
                       const master_data::PartnerIndex& partners);

// The context of a live receipt; "core-receipts.receiptNoLongerThere" when
// it is not live.
[[nodiscard]] Result<ReceiptContext> load_receipt_context(database::Connection& connection,
                                                          std::string_view id);

// The body of `receipt_context`: the context with every receipt's logo inline.
[[nodiscard]] Result<ReceiptContext> receipt_context(storage::Storage& storage, const std::string& id);

struct IssueText {
  std::string text;    // interface language
  std::string german;  // kept alongside for the records
};

IssueText payment_history_incomplete_text();
IssueText payments_contradictory_text();
IssueText receipt_conflict_text();

}  // namespace moraven::receipts
