/*
 * Decides which years and keys a report accepts and gives the same error for each refusal. A key
 * must first parse as a full or short year and then have days under the settings.
 */
#include "reports/report_year.hpp"

#include "i18n/translate.hpp"

namespace moraven::reports {

namespace {

std::unexpected<std::string> invalid_year() {
  return fail(i18n::translate("core-storage.reportYearInvalid"));
}

}  // namespace

Result<std::uint32_t> check_report_year(std::uint32_t year) {
  // One unsigned comparison covers both ends: 2100 gives 100 and passes, 2101 gives 101, and 1999
  // wraps round to 4294967295.
  if (year - 2000u >= 101u) return invalid_year();
  return year;
}

Result<ReportPeriod> report_period_of_key(const tax::FiscalYearSettings& settings, std::string_view key) {
  const auto period = tax::parse_period_key(key);
  if (!period) return invalid_year();
  switch (period->kind) {
    case tax::PeriodKind::year:
    case tax::PeriodKind::short_fiscal_year:
      break;
    case tax::PeriodKind::quarter:
    case tax::PeriodKind::month:
      return invalid_year();
  }
  auto description = tax::describe_period(settings, *period);
  if (!description) return invalid_year();
  return ReportPeriod{*period, std::move(*description)};
}

}  // namespace moraven::reports
