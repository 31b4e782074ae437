#include "receipts/payment_accounts.hpp"

#include "records/money.hpp"
#include "workspace/settings.hpp"

namespace moraven::receipts {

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

std::int64_t open_amount_cents(const records::Receipt& receipt,
                               const settlements::ReceiptPaymentSummary* row) {
  return row ? row->remainingAmountCents : records::round_to_cents(receipt.grossAmount * 100);
}

}  // namespace moraven::receipts
