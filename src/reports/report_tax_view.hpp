#pragma once
// The tax view of the settled receipts that every report takes before it
// sums anything: the small-business years, the tax model over the years,
// and no deductible input VAT where the tax model in force allows none.

#include <cstddef>
#include <span>
#include <vector>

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
  // The positions of the receipts that lose their deductible VAT, since the
  // tax model in force forbids it.
  std::vector<std::size_t> withoutDeduction;
};

// The small-business years of the receipts, the tax-model timeline, and the
// receipts that may deduct no input VAT.
[[nodiscard]] Result<ReportTaxView> report_tax_view(database::Connection& connection,
                                                    const records::AccountingProfile& profile,
                                                    std::span<const tax::SettledReceipt> receipts);

// The receipts with the view applied: `receipts` themselves when the view
// takes nothing away, else `changed`, filled with a copy of them without
// the deductible VAT the view takes away.
std::span<const tax::SettledReceipt> with_tax_view(const ReportTaxView& view,
                                                   std::span<const tax::SettledReceipt> receipts,
                                                   std::vector<tax::SettledReceipt>& changed);

}  // namespace moraven::reports
