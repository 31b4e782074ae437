#pragma once
// The checks that guard the year inputs of the accounting profile: the
// ranges, pairings and company-car rules of every year, that the day counts
// of a year fit into its days, and the trade-tax inputs.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "accounting/readiness_issue.hpp"
#include "core/result.hpp"
#include "records/accounting_profile.hpp"
#include "tax/period.hpp"

namespace moraven::accounting {

// Every entry of `years` in key order; the first failing rule of the first
// failing entry gives the text (interface language).
[[nodiscard]] Status validate_year_inputs(const std::map<std::string, records::YearInputs>& years,
                                          const tax::FiscalYearSettings& settings);

// The day counts of the entry `key` fit into the days of that fiscal year;
// none also when the profile has no entry for it. Otherwise the message in
// the interface language and in German.
std::optional<IssueTexts> validate_year_inputs_days(const records::AccountingProfile& profile,
                                                    std::string_view key);

bool validate_trade_tax_inputs(const records::TradeTaxInputs& inputs);

}  // namespace moraven::accounting
