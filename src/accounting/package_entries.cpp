/*
 * Turns a finished period review into the list of generated package files, each with a path, its
 * bytes and a manifest kind. The review has to be complete first: read_package_event_logs fills
 * its event texts over the database connection, and build_package_entries then works from the
 * review alone. If the logs were not read, the two event files would come out empty without an
 * error. Optional files depend on what the review holds, and the first failing step ends the
 * build.
 */
#include "accounting/package_entries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "accounting/asset_register.hpp"
#include "accounting/datev_batch.hpp"
#include "accounting/margin_records.hpp"
#include "accounting/package_entries_euer.hpp"
#include "accounting/package_entries_format.hpp"
#include "accounting/package_entries_vat.hpp"
#include "csv_transfer/cells.hpp"
#include "csv_transfer/csv_writer.hpp"
#include "database/query.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"

namespace moraven::accounting {
namespace {

// The ids arrive as one JSON array in a single parameter, so their number does not change the
// statement. The json() calls embed the stored texts as objects and arrays; without them they
// would appear as quoted strings. The event id settles the order of equal revisions.
constexpr std::string_view receipt_events_query =
    "SELECT json_object('eventId', event_id, 'receiptId', receipt_id, 'revision', revision, 'occurredAt', "
    "occurred_at, 'deviceId', device_id, 'kind', kind, 'payload', json(payload_json), 'formatVersion', "
    "format_version, 'parents', json(parent_event_ids_json), 'deletion', json(deletion_json))\n"
    "FROM sync_events WHERE receipt_id IN (SELECT value FROM json_each(?1))\n"
    "ORDER BY revision, event_id";

// The findings of the review. Their texts can carry names the user typed
// (categories, vendors), so they pass the spreadsheet formula guard.
std::string review_report(const PeriodReview& review) {
  std::string bytes;
  csv_transfer::CsvWriter writer = csv_transfer::open_csv_writer(bytes);
  // Written before any finding, so a review without findings still yields a file with its header
  // line.
  writer.write_record({"Status", "Code", "Beleg-ID", "Aufgabe"});
  auto write_issues = [&](const std::vector<ReadinessIssue>& issues, const char* status) {
    for (const ReadinessIssue& issue : issues) {
      writer.write_record({status, issue.code, csv_transfer::escape_csv_cell(issue.receiptId.value_or("")),
                           csv_transfer::escape_csv_cell(issue.messageDe)});
    }
  };
  write_issues(review.blockers, "Offen");
  write_issues(review.warnings, "Hinweis");
  return bytes;
}

// Every event ends with a line feed, the last one too, and no events give an empty text. The
// events must contain no raw line breaks, or one event would span several lines.
std::string event_log(const std::vector<std::string>& events) {
  std::string text;
  for (const std::string& event : events) {
    text += event;
    text += '\n';
  }
  return text;
}

}  // namespace

std::string summary_line_key(const elster::SummaryReportLine& line) { return line.kind + ":" + line.vatId; }

// Integer division drops the cents toward zero: 12399 gives 123 and -12399 gives -123, where
// rounding down would give -124.
std::int64_t summary_line_whole_euros(const elster::SummaryReportLine& line) { return line.baseCents / 100; }

Result<std::vector<std::string>> receipt_event_lines(database::Connection& connection,
                                                     std::span<const std::string> receipt_ids) {
  std::vector<std::string> ids(receipt_ids.begin(), receipt_ids.end());
  // An empty list is bound as an empty JSON array, which matches no event and gives an empty
  // result.
  return database::query_rows(connection, receipt_events_query, {records::write_json(ids)});
}

Status read_package_event_logs(database::Connection& connection, PeriodReview& review) {
  review.receiptEventTexts = TRY(receipt_event_lines(connection, review.periodReceiptIds));
  // The payment texts are appended one by one, so they are cleared first; a second call would
  // otherwise double them. The receipt texts are replaced as a whole.
  review.paymentEventTexts.clear();
  // The binary search needs periodReceiptIds in ascending order; in an unsorted list it could miss
  // ids and silently leave out their payments.
  for (const records::PaymentEvent& event : TRY(settlements::load_payment_events(connection)))
    if (std::ranges::binary_search(review.periodReceiptIds, settlements::settlement_change(event).receiptId))
      review.paymentEventTexts.push_back(records::write_json(event));
  return {};
}

Result<std::vector<PackageEntry>> build_package_entries(const PeriodReview& review) {
  const std::string& key = review.review.period;
  // A view into the review's own string, so a fiscal year starting 2025-07-01 names its files with
  // 2025.
  const std::string_view fiscal_year = std::string_view(review.fiscalYearStart).substr(0, 4);
  std::vector<PackageEntry> entries;
  auto add = [&](std::string path, std::string bytes, std::string_view kind) {
    entries.push_back({std::move(path), std::move(bytes), std::string(kind)});
  };

  // Two outcomes are kept apart: an error ends the build, while an empty optional means there is
  // no batch and only this file is left out.
  std::optional<std::string> batch = TRY(write_datev_batch(review));
  if (batch)
    add(fmt::format("datev/EXTF_Buchungsstapel_{}.csv", key), std::move(*batch), "datev-booking-batch");
  // The rule version decides whether the package has an EÜR preparation, and the asset register
  // depends on it as well, so depreciation rows alone do not produce a register.
  if (review.review.elsterRuleVersion) {
    add(fmt::format("elster/anlage-euer-{}-vorbereitung.json", fiscal_year), euer_preparation(review),
        "elster-manual-preparation");
    if (!review.depreciationRows.empty()) {
      add(fmt::format("anlagen/anlagenverzeichnis-{}.csv", fiscal_year),
          write_asset_register(review.depreciationRows, review.fiscalYearStart, review.fiscalYearEnd),
          "asset-register");
    }
  }
  add(fmt::format("elster/pruefbericht-{}.csv", key), review_report(review), "review-report");
  // These files are named after the statement's own period, not the package key, so several
  // statements in one review do not collide.
  for (const elster::VatStatement& statement : review.vatPeriods) {
    add(fmt::format("ust/voranmeldung-{}.json", statement.period),
        TRY(vat_preparation(statement, review.smallBusinessVatPeriodKeys)), "vat-return-preparation");
    if (!statement.summaryReport.empty()) {
      add(fmt::format("ust/zusammenfassende-meldung-{}.csv", statement.period),
          summary_report(statement.summaryReport), "summary-report");
    }
  }
  // Open purchases alone are enough for this file, even when the period has no margin sale.
  if (!review.marginSaleRows.empty() || !review.marginBalances.empty()) {
    add(fmt::format("ust/differenzbesteuerung-{}.csv", key),
        write_margin_records(review.marginSaleRows, review.marginBalances, review.review.periodStart,
                             review.review.periodEnd),
        "margin-records");
  }
  // From here on the entries are unconditional: they are written even when their lists are empty.
  add("daten/belege.json", records::write_json(review.receipts, records::Layout::indented), "receipt-data");
  add("daten/buchungszeilen.json", records::write_json(review.bookings, records::Layout::indented),
      "booking-projection");
  add("ereignisse/belege.jsonl", event_log(review.receiptEventTexts), "receipt-events");
  add("ereignisse/zahlungen.jsonl", event_log(review.paymentEventTexts), "payment-events");
  add("FORMATBESCHREIBUNG.txt", format_description(), "format-description");

  // Byte order puts capitals before small letters, so FORMATBESCHREIBUNG.txt comes ahead of
  // anlagen/ and daten/. The order of the add calls above therefore has no effect on distinct
  // paths.
  std::ranges::stable_sort(entries, std::less<>{}, &PackageEntry::path);
  return entries;
}

}  // namespace moraven::accounting
