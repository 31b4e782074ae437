#pragma once
// What a change of the fiscal-year start does while the user edits it: the
// fiscal years it produces, and whether it would move the dates of year
// inputs already stored under their fiscal-year keys.

#include <optional>
#include <string>

#include "records/accounting_profile.hpp"
#include "records/replies.hpp"

namespace moraven::accounting {

// A message that refuses the new profile when a year key stored in both
// would cover other days under it; none when nothing moves, or when neither
// profile records a fiscal-year change.
std::optional<std::string> year_inputs_moved_by_fiscal_year(const records::AccountingProfile& stored,
                                                            const records::AccountingProfile& next);

// The year and the short fiscal year of each year of a change and of the
// year after it under the edited settings, and the refusal above. The edited
// profile is not validated here.
records::FiscalYearPreview fiscal_year_preview(const records::AccountingProfile& base,
                                               const records::AccountingProfile& profile);

}  // namespace moraven::accounting
