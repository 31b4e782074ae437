#pragma once
// Payments refer to a receipt's type, currency and gross amount: while
// payments bind a receipt, those cannot change and the receipt cannot be
// deleted; the user removes the payments in the payment dialog first.

#include <span>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "settlements/receipt_reads.hpp"

namespace moraven::settlements {

// Before a receipt is saved; `payment_comes_along` when the same save
// records a new payment for it. Refuses with "core-receipts.paymentsBeforeChange".
[[nodiscard]] Status ensure_payments_allow_change(database::Connection& connection, const ReceiptReads& reads,
                                                  const records::Receipt& receipt, bool payment_comes_along);

// Before receipts go to the trash. Refuses with
// "core-receipts.paymentsBeforeDeletion".
[[nodiscard]] Status ensure_no_payments_before_deletion(database::Connection& connection, const ReceiptReads& reads,
                                                        std::span<const std::string> receipt_ids);

}  // namespace moraven::settlements
