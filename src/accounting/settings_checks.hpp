#pragma once
// The accounting core's checks of the accounting profile, handed at start-up
// to the workspace, which stores the settings and takes over the settings of
// other devices.

#include "core/result.hpp"
#include "records/accounting_profile.hpp"

namespace moraven::accounting {

// The DATEV numbers of the new profile, then the day counts of every year
// whose inputs or whose days changed.
[[nodiscard]] Status check_changed_profile(const records::AccountingProfile& stored,
                                           const records::AccountingProfile& next);

void install_profile_checks();

}  // namespace moraven::accounting
