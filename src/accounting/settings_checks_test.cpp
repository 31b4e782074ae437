#include "accounting/settings_checks.hpp"

#include <gtest/gtest.h>

#include "accounting/year_inputs_checks.hpp"
#include "i18n/translate.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {
namespace {

using records::AccountingProfile;

AccountingProfile with_home_office(std::uint16_t days, std::map<std::string, std::uint8_t> changes = {}) {
  AccountingProfile profile;
  profile.fiscalYearChanges = std::move(changes);
  profile.years["2025"].homeOfficeDays = days;
  return profile;
}

std::string too_many_days(const AccountingProfile& profile) {
  return validate_year_inputs_days(profile, "2025")->message;
}

TEST(ChangedProfile, the_days_of_a_year_are_counted_when_its_inputs_or_its_days_change) {
  // Stored as they are, 200 days fit the calendar year; under the change the
  // year 2025 ends in June and they no longer fit.
  const AccountingProfile stored = with_home_office(200);
  EXPECT_TRUE(check_changed_profile(stored, stored));
  const AccountingProfile shortened = with_home_office(200, {{"2025", 7}});
  EXPECT_EQ(check_changed_profile(stored, shortened).error(), too_many_days(shortened));
  // Inputs stored before the rule that no longer fit are not counted again while they stay.
  EXPECT_TRUE(check_changed_profile(shortened, shortened));
  const AccountingProfile more = with_home_office(201, {{"2025", 7}});
  EXPECT_EQ(check_changed_profile(shortened, more).error(), too_many_days(more));
}

TEST(ChangedProfile, the_datev_numbers_come_first) {
  AccountingProfile next = with_home_office(200, {{"2025", 7}});
  next.advisorNumber = "1000";
  EXPECT_EQ(check_changed_profile(with_home_office(200), next).error(),
            i18n::translate("core-accounting.advisorNumberInvalid", {{"from", 1001}, {"to", 9999999}}));
}

TEST(ChangedProfile, installed_checks_guard_the_workspace_profile) {
  AccountingProfile refused;
  refused.taxModel = "none";
  EXPECT_TRUE(workspace::check_accounting_profile(refused));
  install_profile_checks();
  EXPECT_EQ(workspace::check_accounting_profile(refused).error(),
            i18n::translate("core-accounting.taxModelInvalid"));
  workspace::set_accounting_profile_checks({});
}

}  // namespace
}  // namespace moraven::accounting
