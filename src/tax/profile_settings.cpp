/*
 * Turns the fields of an accounting profile into the settings that the tax rules take.
 */
#include "tax/profile_settings.hpp"

#include <algorithm>
#include <cstdlib>

namespace moraven::tax {

FiscalYearSettings fiscal_settings_of(const records::AccountingProfile& profile) {
  std::vector<FiscalYearChange> changes;
  for (const auto& [year, month] : profile.fiscalYearChanges) {
    // Without the digit check atoi would read "20x6" as year 20; four digits also keep the number
    // within int.
    if (year.size() == 4 &&
        std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      changes.push_back({std::atoi(year.c_str()), month});
    }
  }
  return FiscalYearSettings::of(profile.fiscalYearStartMonth, std::move(changes));
}

VatBasisSettings vat_basis_of(const records::AccountingProfile& profile) {
  return VatBasisSettings{profile.vatBasis.value_or(""), {}};
}

}  // namespace moraven::tax
