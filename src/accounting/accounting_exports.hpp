#pragma once
// Every accounting package that leaves the workspace is recorded in the
// table accounting_exports with a fingerprint of the data it was built from.
// From these rows a period review learns which parts of its fiscal year were
// exported before and whether their data has changed since.

#include <string>
#include <string_view>

#include "accounting/period_review_record.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "i18n/language.hpp"
#include "tax/dates.hpp"
#include "tax/period.hpp"

namespace moraven::accounting {

// The format version of the package that the fingerprint of this program describes.
inline constexpr int accounting_export_format_version = 51;

// The fingerprint of the review's fiscal-year data for a range: 128
// lower-case hex characters, the first half over the DATEV bookings paid in
// the range, the second over its VAT and EÜR figures.
std::string export_rows_summary(const PeriodReview& review, const tax::TextRange& range);

// Reads the recorded exports that touch the review's fiscal year into its
// history, newest first, and replaces its export warnings by the ones these
// exports give now. The caller holds the connection locked.
[[nodiscard]] Status accounting_export_status(database::Connection& connection, PeriodReview& review);

// One row of the status query (id, created_at, period_start, period_end,
// archive_hash, receipt_count, format_version, rows_hash) as a history
// entry, labelled in the interface language.
[[nodiscard]] Result<AccountingExport> accounting_export_from_row(const database::Statement& row,
                                                                  std::string_view tax_year,
                                                                  const tax::FiscalYearSettings& settings);

// The label of an exported range: the selectable period of the fiscal year
// `tax_year` with exactly that range, else "{from} bis {to}".
std::string export_period_label(i18n::Language language, std::string_view tax_year,
                                const tax::FiscalYearSettings& settings, const tax::TextRange& range);

// The local calendar date of an RFC 3339 time in the language's pattern; a
// text that does not read comes back unchanged.
std::string export_date_text(std::string_view created_at, i18n::Language language);

// Whether the calendar range of the month or quarter is exactly `range`.
bool period_has_range(const tax::TextRange& range, const tax::Period& period);

// Whether `range` is exactly the review's fiscal year.
bool is_fiscal_year_range(const PeriodReview& review, const tax::TextRange& range);

}  // namespace moraven::accounting
