#pragma once
// The lines of a company car that is also used privately: its private use by
// the 1 % method with the cost cap or by logbook, the VAT on it month by
// month, and the trips between home and the first place of business.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "accounting/allowance_lines.hpp"
#include "i18n/language.hpp"
#include "records/accounting_profile.hpp"
#include "tax/dates.hpp"

namespace moraven::accounting {

// The fiscal year the lines are computed for.
struct AllowanceYear {
  const records::AccountingProfile& profile;
  std::string_view key;
  tax::TextRange range;
};

// `distance_allowance_cents` is the commuting allowance that the car's
// commuting lines take the place of.
std::expected<std::vector<AllowanceLine>, IssueTexts> company_car_lines(const AllowanceYear& year,
                                                                        const records::YearInputs& inputs,
                                                                        std::int64_t distance_allowance_cents,
                                                                        const AllowanceSources& sources);

// The months of the fiscal year in which the car was used, as month numbers.
std::vector<std::int64_t> car_months(const records::CompanyCar& car, const tax::TextRange& range);

// The key's display name in the language, for the messages.
std::string year_name(i18n::Language language, const AllowanceYear& year);

// The last day of the calendar month with that month number.
std::string last_day_of_month(std::int64_t month);

}  // namespace moraven::accounting
