/*
 * Finds the receipts that may not deduct input VAT and takes the VAT away in a separate step. The
 * view stores positions, not ids, so with_tax_view needs the same receipts in the same order as
 * report_tax_view.
 */
#include "reports/report_tax_view.hpp"

#include <vector>

namespace moraven::reports {

Result<ReportTaxView> report_tax_view(database::Connection& connection,
                                      const records::AccountingProfile& profile,
                                      std::span<const tax::SettledReceipt> receipts) {
  ReportTaxView view;
  view.taxModels = TRY(vault::tax_model_timeline(connection, profile.taxModel));
  view.smallBusiness = tax::small_business_years(receipts, profile.foundingYear);
  // The rule needs only the start and the value of each timeline entry; the profile's model is
  // handed over beside them.
  std::vector<tax::DatedTaxModel> dated;
  for (const auto& entry : view.taxModels.timeline) dated.push_back({entry.from, entry.value});
  view.withoutDeduction =
      tax::deductions_outside_standard(view.smallBusiness.ends, receipts, dated, profile.taxModel);
  return view;
}

std::span<const tax::SettledReceipt> with_tax_view(const ReportTaxView& view,
                                                   std::span<const tax::SettledReceipt> receipts,
                                                   std::vector<tax::SettledReceipt>& changed) {
  return tax::without_deductible_vat_at(receipts, view.withoutDeduction, changed);
}

}  // namespace moraven::reports
