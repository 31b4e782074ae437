#pragma once
// The business figures of a year for an income-tax return filed elsewhere:
// the profit of each fiscal year, the prepayments, the trade tax of a trade,
// whether the Anlage EÜR went out, laid out as the country's hand-over rows.

#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "income_tax/handover.hpp"
#include "storage/storage.hpp"

namespace moraven::tax_calendar {

// The hand-over of the year (2000 to 2100, else "core-storage.reportYearInvalid");
// none when the profile's country has no income-tax rules. Read-only; every
// load takes and releases its own locks.
[[nodiscard]] Result<std::optional<income_tax::IncomeTaxHandover>> income_tax_handover(
    storage::Storage& storage, std::int32_t year);

}  // namespace moraven::tax_calendar
