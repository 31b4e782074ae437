#pragma once
// The VAT parts of a receipt in cents, the share of one payment that falls
// on each part, the euro figures of a receipt in another currency, and the
// private share of a payment. Every conversion from euros goes through
// records::round_to_cents, so the same amount always gives the same cents.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/json_value.hpp"
#include "records/receipt.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::tax {

using records::Receipt;

// round_to_cents of a euro amount times 100.
std::int64_t euro_cents(double euros) noexcept;

VatSplitCents to_split_cents(const records::VatSplit& split);
records::VatSplit to_vat_split(const VatSplitCents& split);

// A split with the VAT its net would carry at its rate.
struct VatSplitRow {
  VatSplitCents split;
  std::int64_t expectedVatCents = 0;
  friend bool operator==(const VatSplitRow&, const VatSplitRow&) = default;
};

// The share of one rate in an amount split over a receipt's rates.
struct RateShare {
  double rate = 0;
  std::int64_t grossCents = 0;
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  std::int64_t deductibleVatCents = 0;
  std::optional<records::MarginPart> margin;
  friend bool operator==(const RateShare&, const RateShare&) = default;
};

struct EurAmounts {
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  std::int64_t deductibleVatCents = 0;
  friend bool operator==(const EurAmounts&, const EurAmounts&) = default;
};

struct PrivateShare {
  std::int64_t grossCents = 0;
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  friend bool operator==(const PrivateShare&, const PrivateShare&) = default;
};

struct DeductionTotals {
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  std::int64_t deductibleVatCents = 0;
};

// The net of an invoice line: unitPrice × quantity × (1 − discount ÷ 100),
// the discount held to 0..100, missing numbers read as 0.
double line_net_total(const records::Value& line);
// The margin of a margin-scheme line in cents, for the document variant.
std::int64_t margin_of_sale(double line_net, const records::Value& margin, std::uint8_t variant);

// The several rates of a "standard" receipt: its own splits, or those of an
// issued document's lines; empty when it has one rate only.
std::vector<VatSplitCents> vat_splits_of(const Receipt& receipt);
// As vat_splits_of, falling back to the receipt's own amounts; never empty.
std::vector<VatSplitCents> vat_split_cents(const Receipt& receipt);
// The splits whose VAT lies 3 cents or more off their net at their rate.
std::vector<VatSplitRow> vat_split_rows(const Receipt& receipt);
// Some split lies a euro or more off.
bool vat_splits_deviate(const Receipt& receipt);

// A copy without the bulky texts: no extracted text, no logo image in the
// invoice data's profile.
Receipt light_copy_of_receipt(const Receipt& receipt);

// The part of a receipt that the gross range [from, to] (cumulative cents of
// the receipt's payments) covers; the parts of all payments add up exactly.
Receipt prorate_receipt_for_payment(const Receipt& receipt, std::int64_t from_cents, std::int64_t to_cents);

// Totals distributed over the receipt's rates, a hotel breakfast taken out
// of its rate when `breakfast_apart` is set.
std::vector<RateShare> split_amounts_over_vat_rates(const Receipt& receipt, std::int64_t gross_cents,
                                                    const DeductionTotals& totals, bool breakfast_apart);

// The i-th split with the i-th share of each list; the lists hold one share per split.
std::vector<RateShare> pair_split_shares(std::span<const VatSplitCents> splits,
                                         std::span<const std::int64_t> gross,
                                         std::span<const std::int64_t> net, std::span<const std::int64_t> vat,
                                         std::span<const std::int64_t> deductible);

// A receipt in another currency whose German VAT must be known in euros.
bool needs_eur_vat_amount(const Receipt& receipt);
bool income_needs_eur_vat_amount(const Receipt& receipt);

std::optional<std::int64_t> deductible_vat_eur_cents(const Receipt& receipt);

// The EUR net, VAT and deductible VAT of a payment of `paid_eur` euros
// (absent when the EUR amount is not known).
std::optional<EurAmounts> eur_amounts_for_payment(const Receipt& receipt, std::optional<double> paid_eur);

std::int64_t breakfast_vat_cents(const Receipt& receipt);

std::optional<PrivateShare> private_share_of_payment(const Receipt& receipt, std::int64_t paid_gross_cents,
                                                     const EurAmounts& eur, bool per_split, double rate);

enum class TaxAttention : std::uint8_t {
  unassigned_tax_case = 0,
  foreign_currency_tax_review = 1,
  missing_eur_vat = 2,
};
std::string_view tax_attention_code(TaxAttention attention);

std::optional<TaxAttention> vat_reporting_class(const SettledReceipt& part);

// The EUR gross of a part: the gross amount in euros, else the paid EUR amount.
std::optional<double> gross_eur(const SettledReceipt& part);
std::optional<std::int64_t> gross_less_input_vat_eur_cents(const SettledReceipt& part);
std::optional<std::int64_t> private_share_eur_cents(const SettledReceipt& part);
std::optional<std::int64_t> business_share_eur_cents(const SettledReceipt& part);
std::optional<std::int64_t> net_eur_cents(const SettledReceipt& part);

// The EUR amounts of a payment row with the row's taxable base in EUR cents
// (its net, `net_eur_cents`), worked out once per row.
struct EurAmountsWithBase {
  EurAmounts amounts;
  std::int64_t baseCents = 0;
  friend bool operator==(const EurAmountsWithBase&, const EurAmountsWithBase&) = default;
};
// A value computed before is given back unchanged; otherwise both parts are
// computed, and the result exists only when both are known.
std::optional<EurAmountsWithBase> eur_amounts_with_vat_cached(const std::optional<EurAmountsWithBase>& cached,
                                                              const SettledReceipt& row);

// The amounts of a whole receipt (not of one payment).
struct ReceiptEurAmounts {
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  std::int64_t deductibleVatCents = 0;
  std::int64_t baseCents = 0;
  friend bool operator==(const ReceiptEurAmounts&, const ReceiptEurAmounts&) = default;
};
std::optional<ReceiptEurAmounts> receipt_eur_amounts(const SettledReceipt& part);

// A payment to (positive) or refund from (negative) the tax office.
struct TaxPaymentCents {
  records::TaxPayment taxPayment;
  std::int64_t cents = 0;
};
std::optional<TaxPaymentCents> tax_payment_cents(const SettledReceipt& part);

// 30 % of a business meal ("Bewirtung") that may not be deducted.
std::int64_t entertainment_non_deductible(std::string_view label, std::int64_t cents);

// The element of the greatest absolute value, the first on a tie (0 for an empty list).
std::size_t largest_magnitude_index(std::span<const std::int64_t> values);

struct TaxGroupAmounts {
  std::optional<std::int64_t> rateTimes100;
  std::optional<std::int64_t> netCents;
  std::optional<std::int64_t> taxCents;
  friend bool operator==(const TaxGroupAmounts&, const TaxGroupAmounts&) = default;
};
// One element of the tax groups of a referenced (advance) invoice.
TaxGroupAmounts tax_group_amounts(const records::Value& element);

}  // namespace moraven::tax
