#pragma once
// Fixed assets as the books see them: the seven asset categories with their
// EÜR line, AVEÜR group and the write-off methods they permit, the display
// title of an asset, month numbers of dates, and the asset problems that
// keep a year's EÜR from being finished.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "records/receipt.hpp"
#include "settlements/state.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::accounting {

// One row of the asset-category table.
struct AssetCategory {
  std::string_view category;     // the receipt category, e.g. "Anlage: Pkw"
  std::string_view kennzahl;     // the EÜR line of its depreciation: "130" or "131"
  std::string_view group;        // the AVEÜR group, e.g. "Kfz"
  bool fullYearAllowed = false;  // a useful life of one year may be written off at once
  bool gwgAllowed = false;       // may be a low-value asset written off at once
};

// The row of an asset category, or none for any other category.
std::optional<AssetCategory> asset_group_of_category(std::string_view category);

// Vendor, invoice number and the first line of the notes, trimmed, the
// non-empty ones joined by " · ".
std::string asset_title(const records::Receipt& receipt);

// year × 12 + month − 1 of a date text (YYYY-MM...); a year that is not
// four digits (a leading sign takes one place) counts as 0, a month that is
// missing or not two digits as 0.
std::int64_t month_index(std::string_view date);

// A problem with an asset that stops the EÜR of the year.
struct AssetIssue {
  std::string receiptId;
  std::string title;
  std::string code;       // "asset-eur-basis", "asset-sale-receipt", "asset-advance"
  std::string message;    // in the interface language
  std::string messageDe;  // the same in German
  friend bool operator==(const AssetIssue&, const AssetIssue&) = default;
};

// An issue for the receipt, its message translated into the interface
// language and into German.
AssetIssue asset_issue(std::string_view code, std::string_view message_key, const records::Receipt& receipt);

// "asset-advance" when the receipt carries an asset and its settlement has
// advance payments credited to it.
std::optional<AssetIssue> asset_advance_issue(const records::Receipt& receipt,
                                              const settlements::SettlementState& state);

// The ids of every settlement entry of the receipts whose payment row
// carries an asset: the payments and repayments of financed assets.
std::set<std::string> asset_financing_entry_ids(const settlements::SettlementState& state,
                                                std::span<const tax::SettledReceipt> rows);

}  // namespace moraven::accounting
