#pragma once
// The asset register of a fiscal year for the tax advisor: the preparation of
// the Anlage AVEÜR as a spreadsheet file. One line per asset, grouped by the
// AVEÜR groups, the group sums with their AVEÜR line numbers, and the
// low-value assets above 250 euros that must be listed.

#include <span>
#include <string>
#include <string_view>

#include "accounting/depreciation.hpp"

namespace moraven::accounting {

// The bytes of the register over the year's depreciation rows (in their
// order) for the fiscal year [first_day, last_day].
std::string write_asset_register(std::span<const DepreciationRow> rows, std::string_view first_day,
                                 std::string_view last_day);

}  // namespace moraven::accounting
