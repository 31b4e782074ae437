#pragma once
// The rules an accounting profile keeps before it is stored or used: the
// supported profit method, the allowed values of each setting, the DATEV
// numbers and account lengths, unique bank accounts, the fiscal-year
// changes, the recurring contracts and the year inputs.

#include <optional>
#include <string>
#include <vector>

#include "accounting/readiness_issue.hpp"
#include "core/result.hpp"
#include "records/accounting_profile.hpp"

namespace moraven::accounting {

// The first rule the profile breaks, as its text in the interface language.
[[nodiscard]] Status validate_accounting_profile(const records::AccountingProfile& profile);

// Every recurring contract names a partner, a positive amount, a rhythm and
// a valid next date, and runs until no earlier than that date.
[[nodiscard]] Status validate_contracts(const records::AccountingProfile& profile);

// Whether empty adviser and client numbers count as missing.
enum class DatevNumbers { optional, required };

// The adviser and client numbers in their DATEV ranges, the first account
// longer than the account length allows and the first tax key of more than
// four digits; empty when all is well.
std::vector<ReadinessIssue> validate_datev_numbers(const records::AccountingProfile& profile,
                                                   DatevNumbers numbers);

// The interface-language text of the first DATEV number issue, where empty
// numbers may still be filled in later.
std::optional<std::string> first_datev_number_error(const records::AccountingProfile& profile);

}  // namespace moraven::accounting
