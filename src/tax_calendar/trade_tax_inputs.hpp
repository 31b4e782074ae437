#pragma once
// Gathering the trade-tax return of a year from the workspace: the profit and
// the EÜR amounts of each fiscal-year period, the year inputs and the place
// of business, handed to the German country rules.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "country/de/trade_tax.hpp"
#include "records/replies.hpp"
#include "storage/storage.hpp"
#include "tax/period_names.hpp"
#include "workspace/settings.hpp"

namespace moraven::tax_calendar {

// One fiscal-year period of a year with its EÜR preview; none where the
// preview could not be made.
struct FiscalYearPreview {
  tax::PeriodDescription period;
  std::optional<records::EuerPreview> preview;
};

// The figures of the year's computation; none when the profile's country
// has no trade tax.
[[nodiscard]] std::optional<country::de::TradeTaxFigures> trade_tax_figures_of(
    const workspace::WorkspaceSettings& settings, std::int32_t year,
    const std::vector<FiscalYearPreview>& periods);

// Loads the settings (read lock, then the connection) and computes the
// year's return; none for a country without trade tax, or the error of the load.
[[nodiscard]] Result<std::optional<country::de::TradeTaxReturn>> trade_tax_inputs_by_year(
    storage::Storage& storage, std::int32_t year, const std::vector<FiscalYearPreview>& periods);

}  // namespace moraven::tax_calendar
