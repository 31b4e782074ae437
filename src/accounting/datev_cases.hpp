#pragma once
// DATEV cases and tax cases: the vocabulary with its labels, and the
// classification that gives a booking its DATEV case, booking account and
// DATEV tax key.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/booking.hpp"
#include "accounting/readiness_issue.hpp"
#include "i18n/language.hpp"
#include "records/accounting_profile.hpp"

namespace moraven::accounting {

// The 36 DATEV cases that have a label, in the order of their labels.
std::span<const std::string_view> datev_cases();

// "core-labels.taxCase." with the tax case; an unknown text counts as "unassigned".
std::string tax_case_label_key(std::string_view tax_case);

// Whether the profile must hold a tax key (or "automatic") for the case.
bool case_takes_tax_key(std::string_view datev_case);

// The label of a DATEV case; a case without one is named by its tax-case part.
std::string datev_case_label(i18n::Language language, std::string_view datev_case);

// "Einnahmen" for an income case, else "Ausgaben".
std::string case_direction_label(i18n::Language language, std::string_view datev_case);

// „Ausgaben: 19 % mit Vorsteuerabzug“, with the rate added for "standard-other".
std::string tax_case_label(i18n::Language language, std::string_view datev_case, std::optional<double> rate);

// The case name of a booking, with its tax key when it carries one.
std::string case_label_with_tax_key(i18n::Language language, const Booking& booking);

// The booking with `datevCase`, `account` and `taxKey` set. `deductible`
// says whether this booking carries deductible input VAT. What stands in the
// way of a correct DATEV booking goes to `issues`.
Booking classify_tax_case(Booking booking, bool deductible, const records::AccountingProfile& profile,
                          std::vector<ReadinessIssue>& issues);

}  // namespace moraven::accounting
