#pragma once
// The accounting profile's payment accounts that new settlement entries and
// offsets are booked to.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::settlements {

// Each account absent when the profile leaves it empty.
struct PaymentAccounts {
  std::optional<std::string> bankAccount;
  std::optional<std::string> cashAccount;
  std::optional<std::string> clearingAccount;
};

[[nodiscard]] Result<PaymentAccounts> profile_payment_accounts(database::Connection& connection);

}  // namespace moraven::settlements
