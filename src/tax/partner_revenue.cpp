/*
 * Adds up the net euro amounts of paid receipts per partner in a single pass, with one sum over
 * all years and one for the chosen year. The asset sales are gathered from the whole list first,
 * as the turnover test needs them for each receipt.
 */
#include "tax/partner_revenue.hpp"

#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/small_business.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::tax {

std::map<std::string, PartnerRevenue> revenue_by_partner(std::span<const SettledReceipt> receipts,
                                                         const PartnerResolver& recipient_partner,
                                                         std::string_view year) {
  AssetSaleSet sales = asset_sale_set(receipts);
  std::map<std::string, PartnerRevenue> revenue;
  for (const SettledReceipt& part : receipts) {
    const records::Receipt& receipt = part.receipt;
    if (!part.paymentDate || is_invoice_draft(receipt) || is_non_invoice_document(receipt)) continue;
    if (!is_counted_turnover(receipt, sales)) continue;
    std::optional<EurAmounts> eur = eur_amounts_for_payment(receipt, part.paidAmountEur);
    if (!eur) continue;
    std::optional<std::string> partner = recipient_partner(receipt);
    if (!partner) continue;
    // The row is created only after all checks have passed, so a partner without counted turnover
    // is missing from the map rather than listed with zeros.
    PartnerRevenue& row = revenue[*partner];
    row.totalCents = add_saturating(row.totalCents, eur->netCents);
    // The payment date decides the year, by its leading text: "2025" matches "2025-02-01". An
    // empty year would match all dates.
    if (part.paymentDate->starts_with(year)) row.yearCents = add_saturating(row.yearCents, eur->netCents);
  }
  return revenue;
}

}  // namespace moraven::tax
