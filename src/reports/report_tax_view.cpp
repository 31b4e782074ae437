#include "reports/report_tax_view.hpp"

#include <vector>

namespace moraven::reports {

Result<ReportTaxView> report_tax_view(database::Connection& connection,
                                      const records::AccountingProfile& profile,
                                      std::span<tax::SettledReceipt> receipts) {
  ReportTaxView view;
  view.taxModels = TRY(vault::tax_model_timeline(connection, profile.taxModel));
  view.smallBusiness = tax::small_business_years(receipts, profile.foundingYear);
  std::vector<tax::DatedTaxModel> dated;
  for (const auto& entry : view.taxModels.timeline) dated.push_back({entry.from, entry.value});
  tax::clear_deductible_vat_outside_standard(view.smallBusiness.ends, receipts, dated, profile.taxModel);
  return view;
}

}  // namespace moraven::reports
