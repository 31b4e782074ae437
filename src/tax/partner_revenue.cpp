#include "tax/partner_revenue.hpp"

#include "records/money.hpp"
#include "tax/receipt_class.hpp"
#include "tax/small_business.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::tax {

namespace {

std::int64_t plus(std::int64_t a, std::int64_t b) { return records::add_cents(a, b).value_or(b > 0 ? INT64_MAX : INT64_MIN); }

}  // namespace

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
    PartnerRevenue& row = revenue[*partner];
    row.totalCents = plus(row.totalCents, eur->netCents);
    if (part.paymentDate->starts_with(year)) row.yearCents = plus(row.yearCents, eur->netCents);
  }
  return revenue;
}

}  // namespace moraven::tax
