#pragma once
// The generated files of the accounting package of one reviewed period: the
// DATEV batch, the EÜR and VAT preparations for manual transfer into ELSTER,
// the summary reports, the review report, the asset register, the
// margin-scheme records, the receipt and booking data, the event logs and
// the description of the package format. The archive writer stores each
// entry under its path beside the originals and the manifest.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "accounting/euer_lines.hpp"
#include "accounting/period_review_record.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "elster/vat_statement.hpp"
#include "records/json_value.hpp"

namespace moraven::accounting {

// One generated file of the package.
struct PackageEntry {
  std::string path;   // inside the archive, "/" separated
  std::string bytes;  // the file content
  std::string kind;   // the entry's kind in the manifest
  friend bool operator==(const PackageEntry&, const PackageEntry&) = default;
};

// Every generated file of the reviewed period, sorted by path in byte order;
// the first failing step's text otherwise.
[[nodiscard]] Result<std::vector<PackageEntry>> build_package_entries(const PeriodReview& review);

// The journal events of the receipts, one JSON text each, ordered by
// revision and event id. The caller holds the connection locked.
[[nodiscard]] Result<std::vector<std::string>> receipt_event_lines(database::Connection& connection,
                                                                   std::span<const std::string> receipt_ids);

// The event logs the package carries: the journal events and the payment
// events of the receipts of the reviewed period, read over the connection
// the review read, one JSON text each.
[[nodiscard]] Status read_package_event_logs(database::Connection& connection, PeriodReview& review);

// The key of a summary-report line: its kind, a colon and the VAT id.
std::string summary_line_key(const elster::SummaryReportLine& line);
// The amount of a summary-report line in whole euros, cut toward zero.
std::int64_t summary_line_whole_euros(const elster::SummaryReportLine& line);

// What the EÜR figures of the review's fiscal year are computed from: its
// first and last day, its bookings and tax payments, its depreciation and
// allowance lines. The view lives as long as the review.
EuerInput fiscal_year_euer_input(const PeriodReview& review);

// The figures of the EÜR preparation: "fields" (per line its field text,
// amount and sources), "totals" (income, expenses, surplus) and "vat"
// (collected, deductible, balance), keys in byte order, euros as numbers.
records::Object euer_figures(const EuerMapping& mapping);

}  // namespace moraven::accounting
