#pragma once
// What the year's bookkeeping tells the income-tax work: the income-tax
// prepayments paid to the tax office.

#include <cstdint>

#include "core/result.hpp"
#include "storage/storage.hpp"

namespace moraven::income_tax {

// The income-tax prepayments of the report of the last fiscal year that ends
// in the calendar year; 0 when no fiscal year ends in it. Reads the settings
// under the workspace read lock and the connection lock, then the report.
[[nodiscard]] Result<std::int64_t> income_tax_year_report(storage::Storage& storage, std::int32_t year);

}  // namespace moraven::income_tax
