/*
 * Reads the accounting profile over the given connection and hands on its bank, cash and clearing
 * accounts as optionals, an empty string becoming an absent account; a failed load goes back to
 * the caller as the error.
 */
#include "settlements/payment_accounts.hpp"

#include "workspace/settings.hpp"

namespace moraven::settlements {

namespace {

std::optional<std::string> unless_empty(const std::string& account) {
  return account.empty() ? std::nullopt : std::optional<std::string>(account);
}

}  // namespace

Result<PaymentAccounts> profile_payment_accounts(database::Connection& connection) {
  const auto profile = TRY(workspace::load_accounting_profile(connection));
  return PaymentAccounts{unless_empty(profile.bankAccount), unless_empty(profile.cashAccount),
                         unless_empty(profile.clearingAccount)};
}

}  // namespace moraven::settlements
