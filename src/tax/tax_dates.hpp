#pragma once
// The dates that place a receipt in a VAT period and in an EÜR year: the
// service period and its VAT timing, refund and reverse-charge dates, the
// payment date moved by the ten-day rule around a fiscal year's end, and
// the tax date of a receipt with its tax-case predicates.

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "records/receipt.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::tax {

using records::Receipt;

// The ids of receipts that sell a fixed asset (or cancel such a sale).
using AssetSaleSet = std::unordered_set<std::string>;

// Whether VAT is due on agreed amounts ("agreed") or on amounts received,
// with its changes from a year on.
struct VatBasisSettings {
  std::string base;  // "agreed", or empty for amounts received
  // (from-year text, basis) pairs.
  std::vector<std::pair<std::string, std::string>> changes;
  // VAT on agreed amounts applies on the date.
  bool agreed_on(std::string_view date) const;
};

// --- Service period and VAT timing.

// (start, end): an issued document's service date (else its invoice date)
// for both; otherwise the service date (else the invoice date) and the
// service end (else the start).
std::pair<std::string, std::string> service_period_of(const Receipt& receipt);
// The fiscal year that holds both ends of the service period.
std::optional<TextRange> service_period_in_single_period(const Receipt& receipt,
                                                         const FiscalYearSettings& settings);
// The last day of the month after the service end, or the invoice date when earlier.
std::string vat_timing_date(const Receipt& receipt);
// (VAT timing date, service end), or the pair the settlement fixed.
std::pair<std::string, std::string> service_or_invoice_dates(const SettledReceipt& part);

std::optional<std::string> refund_date(const SettledReceipt& part);
// The date input VAT may be deducted on.
std::string supply_date(const SettledReceipt& part);
std::string eu_acquisition_vat_date(const SettledReceipt& part);
std::string reverse_charge_vat_date(const SettledReceipt& part);
std::optional<std::string> vat_date(const SettledReceipt& part);

// --- Tax payments and the ten-day rule.

std::optional<Period> tax_payment_period(const Receipt& receipt);
// The 10th of the month after a VAT month or quarter (a month later with
// the permanent extension); none for other periods and taxes.
std::optional<Date> vat_payment_due_date(const records::TaxPayment& payment);
// The fiscal year of date − 10 days when the date lies in that year's
// window from its last day − 9 days to its last day + 10 days.
std::optional<TextRange> payment_ten_day_period(std::string_view date, const FiscalYearSettings& settings);
// The fiscal year after the given one.
std::optional<TextRange> period_one_year_later(const TextRange& fiscal_year,
                                               const FiscalYearSettings& settings);
std::optional<std::string> ten_day_rule_date(const SettledReceipt& part, std::string_view payment_date,
                                             const FiscalYearSettings& settings);
std::optional<std::string> euer_date(const SettledReceipt& part, const FiscalYearSettings& settings);
bool due_date_outside_ten_day_window(const std::optional<std::string>& due_date,
                                     const FiscalYearSettings& settings, const TextRange& fiscal_year);
std::optional<TextRange> ten_day_rule_candidate_year(const SettledReceipt& part,
                                                     const FiscalYearSettings& settings);

// --- Tax-case predicates.

bool is_standard_income(const Receipt& receipt);
bool is_credit_or_cancellation(const Receipt& receipt);
bool is_goods_sale(const Receipt& receipt, const AssetSaleSet& asset_sales);
bool vat_exempt_export_income(const SettledReceipt& part, const AssetSaleSet& asset_sales);
bool vat_exempt_third_country_income(const SettledReceipt& part, const AssetSaleSet& asset_sales);
bool is_tax_exempt_service_abroad(const SettledReceipt& part, const AssetSaleSet& asset_sales);
bool is_untaxed_income(const SettledReceipt& part, const AssetSaleSet& asset_sales);
bool is_new_vehicle_supply(const Receipt& receipt);
bool is_eu_goods_acquisition(const SettledReceipt& part);
bool is_tax_exempt_eu_purchase(const SettledReceipt& part);

// --- Tax dates.

struct StandardIncomeTaxDate {
  std::string date;
  bool serviceBased = false;
  friend bool operator==(const StandardIncomeTaxDate&, const StandardIncomeTaxDate&) = default;
};

std::optional<std::string> tax_date(const SettledReceipt& part, const AssetSaleSet& asset_sales,
                                    const VatBasisSettings& basis);
std::optional<StandardIncomeTaxDate> standard_income_tax_date(const SettledReceipt& part,
                                                              const VatBasisSettings& basis);
std::optional<std::string> agreed_basis_service_date(const SettledReceipt& part,
                                                     const VatBasisSettings& basis);

struct EarlierPaymentDate {
  std::string date;
  bool paidBeforeServiceEnd = false;
  friend bool operator==(const EarlierPaymentDate&, const EarlierPaymentDate&) = default;
};
EarlierPaymentDate earlier_payment_date(const records::Receipt& receipt,
                                        const std::optional<std::string>& earliest_payment);

}  // namespace moraven::tax
