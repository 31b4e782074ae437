#pragma once
// The settings of the tax rules as the accounting profile holds them.

#include "records/accounting_profile.hpp"
#include "tax/period.hpp"
#include "tax/tax_dates.hpp"

namespace moraven::tax {

// The start month and its changes; change keys that are no four-digit year are left out.
FiscalYearSettings fiscal_settings_of(const records::AccountingProfile& profile);

// The VAT basis as the profile holds it now; what applied before
// `vatBasisFrom` lives in the profile's history, not in the profile.
VatBasisSettings vat_basis_of(const records::AccountingProfile& profile);

}  // namespace moraven::tax
