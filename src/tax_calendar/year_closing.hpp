#pragma once
// The checklist before a business year is closed, gathered from the
// workspace: the year report, the EÜR previews of the year and of the one
// before, the bank lines and statements, the VAT deadlines and the annual
// VAT balance, handed to the checks of the profile's country.

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/reports.hpp"
#include "storage/storage.hpp"

namespace moraven::tax_calendar {

// `year` is the key of a fiscal year or short fiscal year ("2025",
// "2025-R"); missing, it is refused with "core-storage.reportYearInvalid".
// A profile of a country without closing rules gets an empty list.
[[nodiscard]] Result<std::vector<records::ClosingCheck>> build_year_closing(
    storage::Storage& storage, const std::optional<std::string>& year, const Clock& clock = Clock::system());

}  // namespace moraven::tax_calendar
