#pragma once
// The tax view of the settled receipts that every report takes before it
// sums anything: the small-business years, the tax model over the years,
// and no deductible input VAT where the tax model in force allows none.

#include <span>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/accounting_profile.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/small_business.hpp"
#include "vault/timelines.hpp"

namespace moraven::reports {

struct ReportTaxView {
  tax::SmallBusinessYears smallBusiness;
  vault::FieldTimeline taxModels;
};

// The small-business years of the receipts and the tax-model timeline; the
// receipts lose their deductible VAT where the tax model in force forbids it.
[[nodiscard]] Result<ReportTaxView> report_tax_view(database::Connection& connection,
                                                    const records::AccountingProfile& profile,
                                                    std::span<tax::SettledReceipt> receipts);

}  // namespace moraven::reports
