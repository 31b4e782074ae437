#pragma once
// The bank overview (accounts with balances and counts, the rules, the
// booking options of the profile's country) and the private withdrawals and
// deposits of a date range.

#include <optional>
#include <string>
#include <vector>

#include "bank/records.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank {

// The direct bookings the interface offers, and the categories that always
// need a real receipt, for a country of the accounting profile.
struct CountryBankRules {
  std::vector<BookingOption> bookings;
  std::vector<std::string> needsReceipt;
  bool privateTotals = false;
};
const CountryBankRules& country_bank_rules(std::string_view country);

[[nodiscard]] Result<BankOverview> load_bank_overview(database::Connection& connection);

// None outside Germany and for a range without lines of current accounts.
[[nodiscard]] Result<std::optional<PrivateTotals>> private_line_totals(database::Connection& connection,
                                                                       const std::string& from,
                                                                       const std::string& to);

}  // namespace moraven::bank
