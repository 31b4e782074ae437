/*
 * Gives a receipt's open amount in cents, rounding the euro gross when settlement has no row for
 * it.
 */
#include "receipts/payment_accounts.hpp"

#include "records/money.hpp"

namespace moraven::receipts {

std::int64_t open_amount_cents(const records::Receipt& receipt,
                               const settlements::ReceiptPaymentSummary* row) {
  return row ? row->remainingAmountCents : records::round_to_cents(receipt.grossAmount * 100);
}

}  // namespace moraven::receipts
