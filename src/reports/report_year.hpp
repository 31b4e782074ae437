#pragma once
// The year a report is asked for: a plain year number of the commands that
// take one, or the key of a fiscal year or short fiscal year.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "tax/period.hpp"
#include "tax/period_names.hpp"

namespace moraven::reports {

// The year itself when it lies in 2000 to 2100, else "core-storage.reportYearInvalid".
[[nodiscard]] Result<std::uint32_t> check_report_year(std::uint32_t year);

struct ReportPeriod {
  tax::Period period;
  tax::PeriodDescription description;
};

// The fiscal year or short fiscal year of a key under the settings; a
// quarter, a month, an unreadable key or a period without days there fails
// with "core-storage.reportYearInvalid".
[[nodiscard]] Result<ReportPeriod> report_period_of_key(const tax::FiscalYearSettings& settings,
                                                        std::string_view key);

}  // namespace moraven::reports
