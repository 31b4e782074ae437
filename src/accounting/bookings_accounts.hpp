#pragma once
// The accounts bookings are made against: the account a settlement entry
// was paid through, and the profile's account of a category, with the
// finding that names the category when the profile has none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/readiness_issue.hpp"
#include "records/accounting_profile.hpp"
#include "records/settlement.hpp"

namespace moraven::accounting {

// The entry's own bank account; else the cash account for a cash payment,
// the clearing account for an offset against another receipt, and the
// profile's bank account otherwise (also when there is no entry).
std::string payment_account(const records::Entry* entry, const records::AccountingProfile& profile);

// The profile's account of the category, none when it is missing or empty.
std::optional<std::string> category_account(const records::AccountingProfile& profile,
                                            std::string_view category);

// Appends the finding `code` (message `key` with the category and its usual
// accounts) when the profile has no account for the category.
void require_category_account(std::vector<ReadinessIssue>& issues, const records::AccountingProfile& profile,
                              std::string_view category, std::string_view code, std::string_view key,
                              std::optional<std::string> receipt_id);

}  // namespace moraven::accounting
