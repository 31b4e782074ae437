#pragma once
// Two payment figures the trade-in offsets need: the accounting profile's
// payment accounts, and what is still open of a receipt.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "settlements/payment_accounts.hpp"
#include "settlements/state.hpp"

namespace moraven::receipts {

using settlements::PaymentAccounts;
using settlements::profile_payment_accounts;

// The payment row's remaining amount, or the whole gross amount without a row.
std::int64_t open_amount_cents(const records::Receipt& receipt,
                               const settlements::ReceiptPaymentSummary* row);

}  // namespace moraven::receipts
