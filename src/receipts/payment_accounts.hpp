#pragma once
// Two payment figures the trade-in offsets need that the settlements module
// does not offer yet: the accounting profile's payment accounts, and what is
// still open of a receipt.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "settlements/state.hpp"

namespace moraven::receipts {

// Each account absent when the profile leaves it empty.
struct PaymentAccounts {
  std::optional<std::string> bankAccount;
  std::optional<std::string> cashAccount;
  std::optional<std::string> clearingAccount;
};

[[nodiscard]] Result<PaymentAccounts> profile_payment_accounts(database::Connection& connection);

// The payment row's remaining amount, or the whole gross amount without a row.
std::int64_t open_amount_cents(const records::Receipt& receipt,
                               const settlements::ReceiptPaymentSummary* row);

}  // namespace moraven::receipts
