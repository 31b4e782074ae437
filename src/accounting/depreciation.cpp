/*
 * Computes one row per fixed asset for a fiscal year from the payment rows of the settlement. The
 * rows are first grouped by receipt; each group with an asset then gets its cost, method and
 * write-off, and a sale is looked up among the same groups. The year's write-off is the difference
 * of two accumulated amounts, up to the start of the year and up to its end or the disposal, so
 * rounding does not add up over the years. Sorting has to come before shared sale proceeds are
 * assigned, because they stay on the first row.
 */
#include "accounting/depreciation.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

namespace {

using records::Receipt;
using tax::SettledReceipt;

constexpr std::int64_t low_value_limit_cents = 80'000;  // 800.00 EUR net

using Group = std::vector<const SettledReceipt*>;

// The rows of each receipt, by receipt id. Rows that the settlement derives
// from a receipt (its reminder charges, its financing interest) carry a
// further date and stand for no asset of their own.
std::map<std::string, Group> rows_by_receipt(std::span<const SettledReceipt> rows) {
  // Groups hold pointers into the caller's rows, which must outlive them. A group comes into being
  // with its first row, so it is never empty and front() can be relied on.
  std::map<std::string, Group> groups;
  for (const SettledReceipt& row : rows)
    if (!row.writeOffDate) groups[row.receipt.id].push_back(&row);
  return groups;
}

bool is_eur(const Receipt& receipt) { return receipt.currency == "EUR"; }

struct CostAndNet {
  std::int64_t costCents = 0;
  std::int64_t netCents = 0;
};

// Gross less deductible input VAT, and net; per payment in euros for a
// receipt in another currency, none when a payment has no euro amounts.
std::optional<CostAndNet> cost_and_net(const Group& group) {
  const Receipt& receipt = group.front()->receipt;
  const bool reverse_charge = receipt.taxCase == "reverse-charge";
  // The payment rows of a receipt each carry the whole receipt, so a euro receipt is read once
  // from the first row. Adding up the rows would count an asset paid in two instalments twice.
  if (is_eur(receipt)) {
    std::int64_t deductible = reverse_charge ? 0 : tax::euro_cents(receipt.deductibleVatAmount);
    return CostAndNet{tax::sub_saturating(tax::euro_cents(receipt.grossAmount), deductible),
                      tax::euro_cents(receipt.netAmount)};
  }
  CostAndNet sum;
  for (const SettledReceipt* row : group) {
    auto eur = tax::eur_amounts_for_payment(row->receipt, row->paidAmountEur);
    if (!eur || !row->paidAmountEur) return std::nullopt;
    std::int64_t deductible = reverse_charge ? 0 : eur->deductibleVatCents;
    sum.costCents = tax::add_saturating(
        sum.costCents, tax::sub_saturating(tax::euro_cents(*row->paidAmountEur), deductible));
    sum.netCents = tax::add_saturating(sum.netCents, eur->netCents);
  }
  return sum;
}

DepreciationMethod method_of(const Receipt& receipt, std::int64_t net_cents,
                             const std::optional<AssetCategory>& category) {
  // The limit itself still counts as low value: 80000 cents net gives gwg, 80001 does not. A
  // category that rules out gwg skips that method at any price.
  if (net_cents > low_value_limit_cents || (category && !category->gwgAllowed)) {
    bool full_year = receipt.asset->usefulLifeYears < 2 && category && category->fullYearAllowed;
    return full_year ? DepreciationMethod::full_year : DepreciationMethod::linear;
  }
  return DepreciationMethod::gwg;
}

// The linear write-off after `months` of `total_months`: |cost| × months ÷
// total rounded half up, with the sign of the cost, held at the 64-bit limit.
std::int64_t linear_accumulated(std::int64_t cost, std::int64_t months, std::int64_t total_months) {
  // Works in 128 bits because the doubled product can exceed 64. For 100000 cents, 10 of 36
  // months: (2 × 100000 × 10 + 36) ÷ 72 = 27778, rounded from 27777.78.
  const __int128 magnitude = tax::magnitude(cost);
  const __int128 value = (2 * magnitude * months + total_months) / (2 * total_months);
  const std::int64_t capped =
      static_cast<std::int64_t>(std::min<__int128>(value, std::numeric_limits<std::int64_t>::max()));
  return cost < 0 ? -capped : capped;
}

// The write-off up to the first `months` months of the asset's life.
std::int64_t accumulated(DepreciationMethod method, std::int64_t cost, std::int64_t months,
                         std::int64_t total_months) {
  switch (method) {
    case DepreciationMethod::linear:
      // Capping the months at the useful life stops the write-off at the full cost, however long
      // the asset is kept.
      return linear_accumulated(cost, std::min(months, total_months), total_months);
    case DepreciationMethod::full_year:
    case DepreciationMethod::gwg:
      return cost;
  }
  return cost;
}

// The net euro cents of a sale receipt over its taxable rows; none when a
// payment in another currency has no euro amounts.
std::optional<std::int64_t> sale_proceeds(const Group& group) {
  const Receipt& receipt = group.front()->receipt;
  std::int64_t sum = 0;
  for (const SettledReceipt* row : group) {
    if (row->receipt.taxCase == "not-taxable") continue;
    // Returns at the first taxable row, since the receipt's net already covers all its payments.
    // In another currency the loop adds up the payments instead.
    if (is_eur(receipt)) return tax::euro_cents(receipt.netAmount);
    auto eur = tax::eur_amounts_for_payment(row->receipt, row->paidAmountEur);
    if (!eur) return std::nullopt;
    sum = tax::add_saturating(sum, eur->netCents);
  }
  return sum;
}

bool is_sale_receipt(const Receipt& receipt) {
  return receipt.kind == "income" && !tax::is_invoice_draft(receipt);
}

// The days are compared as text with other dates, which matches calendar order only for dates
// written year first, such as 2025-03-14.
struct FiscalYear {
  std::string_view first;
  std::string_view last;
};

// The row of one asset receipt, or none when the asset is not on the books in the year.
std::optional<DepreciationRow> depreciation_row(const Group& group,
                                                const std::map<std::string, Group>& groups,
                                                const FiscalYear& year, std::vector<AssetIssue>& issues) {
  const Receipt& receipt = group.front()->receipt;
  const records::Asset& asset = *receipt.asset;
  const std::string acquisition = tax::service_period_of(receipt).first;
  if (acquisition > year.last) return std::nullopt;
  if (asset.disposal && asset.disposal->date < year.first) return std::nullopt;

  auto amounts = cost_and_net(group);
  if (!amounts) {
    issues.push_back(asset_issue("asset-eur-basis", "core-accounting.assetEurBasis", receipt));
    return std::nullopt;
  }
  const std::int64_t cost = amounts->costCents;
  const auto category = asset_group_of_category(receipt.category);
  const DepreciationMethod method = method_of(receipt, amounts->netCents, category);
  const std::int64_t first_month = month_index(year.first);
  const std::int64_t acquisition_month = month_index(acquisition);
  // A low-value asset is written off completely in the year it was acquired, so later years have
  // nothing to show.
  if (method == DepreciationMethod::gwg && acquisition_month < first_month) return std::nullopt;

  // A useful life of 0 is raised to 1, as it would otherwise lead to a division by zero in the
  // linear write-off.
  const std::uint8_t life = std::max<std::uint8_t>(asset.usefulLifeYears, 1);
  const std::int64_t total_months = 12 * static_cast<std::int64_t>(life);
  const bool disposed = asset.disposal && asset.disposal->date <= year.last;
  const std::string_view end = disposed ? std::string_view(asset.disposal->date) : year.last;

  // Bought in July 2024 for 360000 cents over 3 years, the asset has 6 months behind it at the
  // start of 2025 and 18 at its end. That is 60000 and 180000 accumulated, so 120000 falls in
  // 2025. The + 1 below counts the last month in full, also the month of a disposal.
  const std::int64_t before = first_month - acquisition_month;
  const std::int64_t prior = before <= 0 ? 0 : accumulated(method, cost, before, total_months);
  const std::int64_t through = month_index(end) - acquisition_month;
  const std::int64_t up_to_end = through < 0 ? 0 : accumulated(method, cost, through + 1, total_months);
  const std::int64_t book_value = tax::sub_saturating(cost, up_to_end);

  DepreciationRow row;
  row.receiptId = receipt.id;
  row.title = asset_title(receipt);
  row.category = receipt.category;
  row.acquisitionDate = acquisition;
  row.method = method;
  row.kennzahl =
      method == DepreciationMethod::gwg ? "132" : std::string(category ? category->kennzahl : "130");
  row.costCents = cost;
  row.netCents = amounts->netCents;
  // Cost enters either as opening value or as addition, and the book value leaves as rest or
  // closing value. Apart from saturation, opening plus addition less depreciation equals rest plus
  // closing.
  const bool acquired_before = acquisition < year.first;
  row.openingCents = acquired_before ? tax::sub_saturating(cost, prior) : 0;
  row.additionCents = acquired_before ? 0 : cost;
  row.depreciationCents = tax::sub_saturating(up_to_end, prior);
  row.restValueCents = disposed ? book_value : 0;
  row.closingCents = disposed ? 0 : book_value;
  row.electric = asset.electric;
  row.usefulLifeYears = life;

  if (disposed) {
    row.disposalDate = asset.disposal->date;
    // A sale receipt that is not among the given rows, is no income or is still a draft raises an
    // issue, but the asset keeps its row without proceeds.
    if (const auto& sale_id = asset.disposal->saleReceiptId) {
      row.saleReceiptId = *sale_id;
      auto sale = groups.find(*sale_id);
      if (sale != groups.end() && is_sale_receipt(sale->second.front()->receipt))
        row.saleProceedsCents = sale_proceeds(sale->second);
      else
        issues.push_back(asset_issue("asset-sale-receipt", "core-accounting.assetSaleReceipt", receipt));
    }
  }
  return row;
}

}  // namespace

std::string_view depreciation_method_code(DepreciationMethod method) {
  // The enum value is the index into the code list, so both have to stay in the same order.
  return records::json_codes<DepreciationMethod>.codes[static_cast<std::size_t>(method)];
}

DepreciationResult compute_depreciation(std::span<const SettledReceipt> rows, std::string_view first_day,
                                        std::string_view last_day) {
  DepreciationResult result;
  const auto groups = rows_by_receipt(rows);
  const FiscalYear year{first_day, last_day};
  for (const auto& [id, group] : groups) {
    // Receipts without an asset give no row but remain in the groups, where the sale receipts are
    // looked up.
    if (!group.front()->receipt.asset) continue;
    if (auto row = depreciation_row(group, groups, year, result.issues))
      result.rows.push_back(std::move(*row));
  }
  std::sort(result.rows.begin(), result.rows.end(), [](const DepreciationRow& a, const DepreciationRow& b) {
    return std::tie(a.acquisitionDate, a.receiptId) < std::tie(b.acquisitionDate, b.receiptId);
  });
  // A sale of several assets: its proceeds stand on the first of them.
  std::set<std::string> sales_seen;
  // insert reports false for a sale already seen. Two assets sold through one receipt for 50000
  // cents net show 50000 on the earlier row and nothing on the other, so a total does not count
  // the sale twice.
  for (DepreciationRow& row : result.rows)
    if (row.saleReceiptId && !sales_seen.insert(*row.saleReceiptId).second) row.saleProceedsCents.reset();
  return result;
}

tax::DepreciationSums depreciation_sums(std::span<const DepreciationRow> rows) {
  tax::DepreciationSums sums;
  for (const DepreciationRow& row : rows) {
    // Only low-value assets have a sum of their own; full-year write-offs are added to the linear
    // ones.
    std::int64_t& sum = row.method == DepreciationMethod::gwg ? sums.gwgCents : sums.afaCents;
    sum = tax::add_saturating(sum, row.depreciationCents);
    sums.residualCents = tax::add_saturating(sums.residualCents, row.restValueCents);
  }
  return sums;
}

}  // namespace moraven::accounting
