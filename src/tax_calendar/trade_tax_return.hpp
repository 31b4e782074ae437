#pragma once
// The trade-tax return of a year as the report page and the calendar see it:
// the EÜR preview of each fiscal-year period of the year, put through the
// year's trade-tax gathering.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "country/de/trade_tax.hpp"
#include "storage/storage.hpp"
#include "tax_calendar/trade_tax_inputs.hpp"

namespace moraven::tax_calendar {

// The fiscal year and, where the fiscal year changes in it, the short fiscal
// year of the year, each with its preview; a preview that fails is none.
[[nodiscard]] Result<std::vector<FiscalYearPreview>> euer_previews_of_year(storage::Storage& storage,
                                                                           std::int32_t year);

// The return of the year; none for a country without trade tax. A year
// outside 2000 to 2100 is refused before anything is read.
[[nodiscard]] Result<std::optional<country::de::TradeTaxReturn>> trade_tax_return_of_year(
    storage::Storage& storage, std::int32_t year);

}  // namespace moraven::tax_calendar
