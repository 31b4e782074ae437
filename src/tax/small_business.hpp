#pragma once
// The small-business regime (section 19 of the VAT act): the turnover that
// counts towards its limits, where the regime ended in each calendar year,
// and the decisions that follow from that end for every receipt.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.hpp"
#include "records/accounting_profile.hpp"
#include "records/receipt.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/tax_dates.hpp"

namespace moraven::tax {

inline constexpr std::int64_t small_business_limit_cents = 2'500'000;        // 25,000 euros
inline constexpr std::int64_t small_business_hard_limit_cents = 10'000'000;  // 100,000 euros

// One payment counted as turnover.
struct TurnoverEntry {
  std::string paymentDate;
  std::string receiptId;
  std::int64_t amountCents = 0;
  friend bool operator==(const TurnoverEntry&, const TurnoverEntry&) = default;
};

// Where a running total first passed a limit: (payment date, receipt id).
struct CrossingPoint {
  std::string date;
  std::string receiptId;
  friend bool operator==(const CrossingPoint&, const CrossingPoint&) = default;
};

struct SmallBusinessCheck {
  // "previous-year-over", "year-over-100k", "year-over-25k" (or "founding-year-over-25k").
  std::vector<std::string> findings;
  std::optional<CrossingPoint> over25k;
  std::optional<CrossingPoint> over100k;
  std::int64_t previousYearTotalCents = 0;
  std::int64_t yearTotalCents = 0;
  friend bool operator==(const SmallBusinessCheck&, const SmallBusinessCheck&) = default;
};

// The end of the regime in a year; the receipt id is empty when it ended on 1 January.
using SmallBusinessEnd = CrossingPoint;
// Keyed by the four-character year text.
using SmallBusinessEnds = std::map<std::string, SmallBusinessEnd>;

struct SmallBusinessYears {
  SmallBusinessEnds ends;
  std::map<std::string, CrossingPoint> foundingYearCandidates;
  std::set<std::string> smallBusinessYears;
  friend bool operator==(const SmallBusinessYears&, const SmallBusinessYears&) = default;
};

AssetSaleSet asset_sale_set(std::span<const records::Receipt> receipts);
AssetSaleSet asset_sale_set(std::span<const SettledReceipt> receipts);

bool is_excluded_from_turnover(const records::Receipt& receipt, const AssetSaleSet& asset_sales);
bool is_counted_turnover(const records::Receipt& receipt, const AssetSaleSet& asset_sales);
bool is_small_business_income(const records::Receipt& receipt);

std::vector<TurnoverEntry> year_turnover_entries(std::span<const SettledReceipt> receipts,
                                                 std::string_view year);
SmallBusinessCheck small_business_year_check(std::span<const SettledReceipt> receipts, std::string_view year);
SmallBusinessYears small_business_years(std::span<const SettledReceipt> receipts,
                                        std::optional<std::int32_t> founding_year);

std::vector<std::pair<std::string, SmallBusinessEnd>> small_business_years_list(
    std::span<const SettledReceipt> receipts, std::optional<std::int32_t> founding_year);
// The year's check with "year-over-25k" renamed in the founding year.
SmallBusinessCheck small_business_findings(std::span<const SettledReceipt> receipts,
                                           const records::AccountingProfile& profile, std::string_view year);

// "standard" once the regime has ended for the receipt on that date; any
// model other than "small-business" passes unchanged.
std::string effective_tax_model(const SmallBusinessEnds& ends, std::string_view model,
                                std::string_view receipt_id, std::string_view date);
std::string effective_tax_model_at_year_start(const SmallBusinessEnds& ends, std::string_view model,
                                              std::string_view year);

// A tax model from a year on.
struct DatedTaxModel {
  std::string fromYear;
  std::string model;
};

// No input VAT is deducted while the regime applies: the deductible VAT of
// every receipt outside the standard model becomes 0. The positions are
// those of the receipts that deduct any and lose it.
std::vector<std::size_t> deductions_outside_standard(const SmallBusinessEnds& ends,
                                                     std::span<const SettledReceipt> receipts,
                                                     std::span<const DatedTaxModel> dated_models,
                                                     std::string_view base_model);
// The receipts without the deductible VAT at `positions`: `receipts`
// themselves when there are none, else `changed`, filled with a copy of them.
std::span<const SettledReceipt> without_deductible_vat_at(std::span<const SettledReceipt> receipts,
                                                          std::span<const std::size_t> positions,
                                                          std::vector<SettledReceipt>& changed);
void clear_deductible_vat_by_profile(const SmallBusinessEnds& ends, std::span<SettledReceipt> receipts,
                                     const records::AccountingProfile& profile);

enum class SmallBusinessEndPosition : std::uint8_t {
  taxable_after_end = 0,  // performed and paid after the end
  unpaid_after_end = 1,   // performed after the end, not yet paid
  paid_after_end = 2,     // performed before the end, paid after it
  untouched = 255,
};
SmallBusinessEndPosition small_business_end_position(const SettledReceipt& part,
                                                     const SmallBusinessEnds& ends);

// The tax date of a receipt under the small-business end: its payment date
// once it is taxable after the end, none while such an income is unpaid,
// otherwise its ordinary tax date.
std::optional<std::string> tax_date_after_small_business_end(const SettledReceipt& part,
                                                             const AssetSaleSet& asset_sales,
                                                             const SmallBusinessEnds& ends,
                                                             const VatBasisSettings& basis);

// The model in effect for a receipt's date and whether it came from a dated entry.
struct ModelInEffect {
  std::string model;
  bool dated = false;
};

enum class SmallBusinessConflict : std::uint8_t {
  income_taxed_after_change = 0,  // hint "small-business-income"
  tax_on_small_business = 1,      // hint "small-business-tax"
  none = 2,
};
SmallBusinessConflict small_business_case_conflict(const records::Receipt& receipt,
                                                   std::string_view effective_model,
                                                   const ModelInEffect& in_effect);

std::string small_business_end_text(i18n::Language language, const SmallBusinessEnd& end);

// The VAT a small-business income owes once the regime has ended for it.
struct VatSplitOfGross {
  double rate = 19;
  std::int64_t netCents = 0;
  std::int64_t vatCents = 0;
  std::int64_t marginCents = 0;
  friend bool operator==(const VatSplitOfGross&, const VatSplitOfGross&) = default;
};
std::optional<VatSplitOfGross> vat_split_of_gross(const SettledReceipt& part, const SmallBusinessEnds& ends);

}  // namespace moraven::tax
