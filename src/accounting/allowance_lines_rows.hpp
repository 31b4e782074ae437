#pragma once
// What the allowance lines and the year hints read of the payment rows: the
// car-cost categories, the payment a row stands for, the rows the settlement
// derives from a receipt, and the EÜR date of a row within a fiscal year.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tax/dates.hpp"
#include "tax/period.hpp"
#include "tax/settled_receipt.hpp"

namespace moraven::accounting {

inline constexpr std::string_view car_leasing_category = "Kfz-Leasing";
inline constexpr std::string_view debt_interest_category = "Darlehenszinsen";
inline constexpr std::string_view car_asset_category = "Anlage: Pkw";

// The categories of a car's running costs, in the order texts list them.
inline constexpr std::array<std::string_view, 3> car_cost_categories = {
    car_leasing_category, "Kfz-Steuer & Versicherung", "Kfz-Betriebskosten"};

bool is_car_cost_category(std::string_view category);

// The settlement entry a row stands for: the part of its row key after the
// receipt id and a slash; none for an unpaid row.
std::optional<std::string> payment_id_of(const tax::SettledReceipt& row);

// A row the settlement derives from another (reminder charges, financing
// interest) carries a further date.
inline bool is_derived_row(const tax::SettledReceipt& row) { return row.writeOffDate.has_value(); }

// An expense row of the receipt's own with a known cost (gross less
// deductible input VAT and private share), and that cost.
std::optional<std::int64_t> own_expense_cost(const tax::SettledReceipt& row);

// The row's EÜR date lies within the year (both ends included).
bool euer_date_within(const tax::SettledReceipt& row, const tax::FiscalYearSettings& settings,
                      const tax::TextRange& year);

}  // namespace moraven::accounting
