#pragma once
// The depreciation of one fiscal year: for every fixed asset on the books
// during the year one row with its cost, book values, the year's write-off
// and a disposal with its sale proceeds, by one of three methods (linear by
// months, all at once in the year of acquisition for a one-year useful life,
// or as a low-value asset). The computation only reads the rows it is given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/depreciation_assets.hpp"
#include "records/json.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/year_report.hpp"

namespace moraven::accounting {

enum class DepreciationMethod { linear, full_year, gwg };

// "linear", "full-year" or "gwg".
std::string_view depreciation_method_code(DepreciationMethod method);

// One asset in one fiscal year; amounts in euro cents.
struct DepreciationRow {
  std::string receiptId;
  std::string title;
  std::string category;
  std::string acquisitionDate;                    // start of the service period
  std::optional<std::string> disposalDate;        // disposed of within the year
  std::optional<std::string> saleReceiptId;       // sold within the year through this receipt
  std::optional<std::int64_t> saleProceedsCents;  // on the first row of a sale receipt only
  DepreciationMethod method = DepreciationMethod::linear;
  std::string kennzahl;  // "130", "131" or "132"
  std::int64_t costCents = 0;
  std::int64_t netCents = 0;
  std::int64_t openingCents = 0;
  std::int64_t additionCents = 0;
  std::int64_t depreciationCents = 0;
  std::int64_t restValueCents = 0;
  std::int64_t closingCents = 0;
  std::optional<bool> electric;
  std::uint8_t usefulLifeYears = 1;
  friend bool operator==(const DepreciationRow&, const DepreciationRow&) = default;
};

struct DepreciationResult {
  std::vector<DepreciationRow> rows;  // by acquisition date, then receipt id
  std::vector<AssetIssue> issues;     // in the order found
};

// The depreciation of the fiscal year [first_day, last_day] over the payment
// rows of the settlement state (one row per receipt and payment, each
// carrying the whole receipt). Never fails: problems become issues.
DepreciationResult compute_depreciation(std::span<const tax::SettledReceipt> rows, std::string_view first_day,
                                        std::string_view last_day);

// The sums the year report reads: the write-off of the regular assets, that
// of the low-value assets, and the book values of the assets that left.
tax::DepreciationSums depreciation_sums(std::span<const DepreciationRow> rows);

}  // namespace moraven::accounting

namespace moraven::records {

// clang-format off
template <>
inline constexpr auto json_codes<accounting::DepreciationMethod> = codes("linear", "full-year", "gwg");

template <>
inline constexpr auto json_form<accounting::DepreciationRow> = record("DepreciationRow", Strict,
    always("receiptId", &accounting::DepreciationRow::receiptId),
    always("title", &accounting::DepreciationRow::title),
    always("category", &accounting::DepreciationRow::category),
    always("acquisitionDate", &accounting::DepreciationRow::acquisitionDate),
    optional("disposalDate", &accounting::DepreciationRow::disposalDate),
    optional("saleReceiptId", &accounting::DepreciationRow::saleReceiptId),
    optional("saleProceedsCents", &accounting::DepreciationRow::saleProceedsCents),
    always("method", &accounting::DepreciationRow::method),
    always("kennzahl", &accounting::DepreciationRow::kennzahl),
    always("costCents", &accounting::DepreciationRow::costCents),
    always("netCents", &accounting::DepreciationRow::netCents),
    always("openingCents", &accounting::DepreciationRow::openingCents),
    always("additionCents", &accounting::DepreciationRow::additionCents),
    always("depreciationCents", &accounting::DepreciationRow::depreciationCents),
    always("restValueCents", &accounting::DepreciationRow::restValueCents),
    always("closingCents", &accounting::DepreciationRow::closingCents),
    unless_absent("electric", &accounting::DepreciationRow::electric),
    always("usefulLifeYears", &accounting::DepreciationRow::usefulLifeYears));
// clang-format on

}  // namespace moraven::records
