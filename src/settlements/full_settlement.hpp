#pragma once
// Storing a receipt's whole settlement as the payment dialog sends it: part
// payments, a financing with its repayments, discounts, reminder charges,
// foreign-currency payments, set-offs and deducted advances.

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/settlement.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/replay.hpp"

namespace moraven::settlements {

// Checks the request against the stored receipt, its advances and the
// current heads, and appends one payment event naming all heads as parents,
// so a history that diverged between devices is merged. In a transaction of
// its own; a failure stores nothing. Answers the live receipts and the
// settlement state the committed write left, of the receipts it concerns
// where those can be told, else of all.
[[nodiscard]] Result<WrittenSettlements> store_receipt_settlement(database::Connection& connection,
                                                                  const ReceiptReads& reads,
                                                                  const records::PaymentsRequest& request);

}  // namespace moraven::settlements
