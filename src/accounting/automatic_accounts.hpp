#pragma once
// DATEV automatic accounts: an account that computes the VAT of every
// booking from its own fixed rate, so that a booking on it carries no tax
// key. This check finds the accounts where the profile and the bookings
// disagree with that: an automatic account that receives bookings of other
// tax cases, one account that is automatic for several cases, a case set to
// "automatic" on a standard account that computes no tax, and accounts
// booked without a tax key that the standard assignment does not know.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "accounting/booking.hpp"
#include "accounting/readiness_issue.hpp"
#include "i18n/language.hpp"
#include "records/accounting_profile.hpp"

namespace moraven::accounting {

struct AutomaticAccountTexts {
  // What DATEV would book wrongly; a blocker.
  std::optional<std::string> problem;
  // The accounts booked without a tax key that are not known automatic accounts; a warning.
  std::optional<std::string> unknownAccounts;
};

// The findings over the period's bookings, in `language`. The bookings of
// the whole fiscal year tell which accounts serve as automatic accounts.
AutomaticAccountTexts datev_case_accounts(i18n::Language language, std::span<const Booking> period_bookings,
                                          std::span<const Booking> fiscal_year_bookings,
                                          const records::AccountingProfile& profile);

// Adds "automatic-account" to the blockers and "automatic-account-unknown"
// to the warnings when there is something to report.
void check_automatic_accounts(std::span<const Booking> period_bookings,
                              std::span<const Booking> fiscal_year_bookings,
                              const records::AccountingProfile& profile,
                              std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings);

}  // namespace moraven::accounting
