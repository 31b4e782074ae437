/*
 * Accepts or refuses a changed accounting profile and hands the profile checks to the workspace as
 * callbacks. The DATEV numbers are checked first, then the day counts of the years that changed;
 * the first refusal ends the run and its message becomes the error. Installing must precede the
 * first workspace check that is meant to use them.
 */
#include "accounting/settings_checks.hpp"

#include <optional>
#include <string>

#include "accounting/fiscal_year_preview.hpp"
#include "accounting/profile_validation.hpp"
#include "accounting/year_inputs_checks.hpp"
#include "tax/period.hpp"
#include "tax/profile_settings.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {

namespace {

Status refused_by(std::optional<std::string> message) {
  if (message) return fail(std::move(*message));
  return {};
}

}  // namespace

Status check_changed_profile(const records::AccountingProfile& stored,
                             const records::AccountingProfile& next) {
  TRY(refused_by(first_datev_number_error(next)));
  const tax::FiscalYearSettings stored_settings = tax::fiscal_settings_of(stored);
  const tax::FiscalYearSettings next_settings = tax::fiscal_settings_of(next);
  // Years dropped from the new profile are not visited.
  for (const auto& [key, inputs] : next.years) {
    auto before = stored.years.find(key);
    // Equal inputs are not enough to skip a year: 200 home-office days stored for 2025 are counted
    // again when a fiscal-year change shortens 2025.
    if (before != stored.years.end() && before->second == inputs &&
        tax::period_range_of_key(key, stored_settings) == tax::period_range_of_key(key, next_settings))
      continue;
    if (std::optional<IssueTexts> refusal = validate_year_inputs_days(next, key))
      return fail(refusal->message);
  }
  return {};
}

void install_profile_checks() {
  workspace::AccountingProfileChecks checks;
  checks.validate = validate_accounting_profile;
  checks.contracts = validate_contracts;
  checks.fiscal_year_moves = [](const records::AccountingProfile& stored,
                                const records::AccountingProfile& next) {
    return refused_by(year_inputs_moved_by_fiscal_year(stored, next));
  };
  checks.changed_inputs = check_changed_profile;
  workspace::set_accounting_profile_checks(std::move(checks));
}

}  // namespace moraven::accounting
