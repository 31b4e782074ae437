#pragma once
// The VAT statements of one calendar year taken from the report data of the
// fiscal years that hold its first and its last day: with fiscal years that
// start in another month than January, two fiscal years share the calendar
// year, and their statements of that year are put together.

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "elster/vat_filing_obligations.hpp"
#include "reports/report_data.hpp"
#include "storage/storage.hpp"

namespace moraven::reports {

// Report data a caller already has, with the key of its fiscal year.
struct KeyedReportData {
  std::string key;
  ReportData data;
};

// The statement of the year (none when no fiscal year gives one), of its
// quarters and of its months, each in key order. The report data of a
// fiscal year whose key equals `cached`'s is taken from there instead of
// being worked out again.
[[nodiscard]] Result<elster::YearVatStatements> load_year_report(storage::Storage& storage, std::int32_t year,
                                                                 const KeyedReportData* cached = nullptr);

}  // namespace moraven::reports
