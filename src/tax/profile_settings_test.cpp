/*
 * Checks the conversion from a filled profile to fiscal-year and VAT settings.
 */
#include "tax/profile_settings.hpp"

#include <gtest/gtest.h>

namespace moraven::tax {
namespace {

TEST(ProfileSettings, read_the_fiscal_year_and_the_vat_basis) {
  records::AccountingProfile profile;
  profile.fiscalYearStartMonth = 7;
  profile.fiscalYearChanges = {{"2026", 1}, {"2024", 4}, {"20x6", 3}};
  FiscalYearSettings settings = fiscal_settings_of(profile);
  EXPECT_EQ(settings.startMonth, 7u);
  // The key "20x6" is dropped, and 2024 comes before 2026 although the profile lists them the
  // other way round.
  EXPECT_EQ(settings.changes, (std::vector<FiscalYearChange>{{2024, 4}, {2026, 1}}));
  // An unset basis reads as empty text.
  EXPECT_EQ(vat_basis_of(profile).base, "");
  profile.vatBasis = "agreed";
  EXPECT_TRUE(vat_basis_of(profile).agreed_on("2025-01-01"));
}

}  // namespace
}  // namespace moraven::tax
