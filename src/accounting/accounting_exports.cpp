/*
 * Rebuilds a review's export history and its export findings from the recorded rows. Rows become
 * history entries, which are then walked newest first: each range is sorted into a cut, and for a
 * month, quarter or fiscal year in the current format the stored fingerprint is compared with one
 * computed now from the review. The findings gather in a helper that writes their texts, then go
 * in front of the review's other warnings. The history has to be in place before the findings are
 * worked out, since they are read from it.
 */
#include "accounting/accounting_exports.hpp"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "accounting/datev_checks.hpp"
#include "core/clock.hpp"
#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "tax/period_names.hpp"
#include "tax/profile_settings.hpp"
#include "vault/events.hpp"

namespace moraven::accounting {
namespace {

// accounting_export_from_row takes these columns by index, so their order must stay. ?1 and ?2 are
// the first and last day of the fiscal year, and the two comparisons keep a range that shares at
// least one day with it. status_issues relies on the descending order.
constexpr std::string_view history_query =
    "SELECT id, created_at, period_start, period_end, archive_hash, receipt_count,\n"
    "format_version, rows_hash\n"
    "FROM accounting_exports WHERE period_start <= ?2 AND period_end >= ?1\n"
    "ORDER BY created_at DESC";

constexpr std::string_view exported_code = "period-exported";
constexpr std::string_view changed_code = "period-changed";
constexpr std::string_view year_after_months_code = "year-after-months";

// How an exported range lies in the review's fiscal year.
enum class Cut { outside, wrong, month_or_quarter, fiscal_year };

tax::TextRange range_of(const AccountingExport& entry) { return {entry.periodStart, entry.periodEnd}; }

// The month named by the first seven characters of the range's start, or
// the quarter that contains it, has exactly the range.
bool is_month_or_quarter_range(const tax::TextRange& range) {
  // 2025-05-01 gives month 5 and quarter (5 - 1) / 3 + 1 = 2, so a range of May and June matches
  // neither May nor the quarter, which starts in April.
  const auto month = tax::parse_period_key(std::string_view(range.from).substr(0, 7));
  if (!month || month->kind != tax::PeriodKind::month) return false;
  const auto quarter = static_cast<std::uint8_t>((month->number - 1) / 3 + 1);
  return period_has_range(range, *month) || period_has_range(range, tax::Period::of_quarter(month->year, quarter));
}

Cut cut_of(const PeriodReview& review, const tax::TextRange& range) {
  // ISO dates compare as text in calendar order. A range that reaches past either end of the
  // fiscal year is settled here, so no fingerprint is computed for it.
  if (range.from < review.fiscalYearStart || range.to > review.fiscalYearEnd) return Cut::outside;
  if (is_fiscal_year_range(review, range)) return Cut::fiscal_year;
  return is_month_or_quarter_range(range) ? Cut::month_or_quarter : Cut::wrong;
}

bool overlaps_review(const PeriodReview& review, const tax::TextRange& range, Cut cut) {
  // In a year review, month and quarter exports do not count as overlapping; twelve monthly
  // exports then give the one year-after-months finding instead of twelve notices.
  if (is_fiscal_year_period(review.period) && cut == Cut::month_or_quarter) return false;
  return range.from <= review.review.periodEnd && range.to >= review.review.periodStart;
}

// Only the DATEV half differs when both second halves are there and equal.
bool only_bookings_changed(std::string_view stored, std::string_view current) {
  constexpr std::size_t half = 64;
  // The caller has already found the fingerprints unequal, so equal second halves mean that the
  // first halves differ. A stored text of exactly 64 characters has no second half and gives
  // false, which reports the whole package as changed.
  return stored.size() > half && current.size() > half && stored.substr(half) == current.substr(half);
}

std::string_view changed_key(bool only_bookings, bool whole_year) {
  if (only_bookings) return whole_year ? "core-accounting.yearBatchChanged" : "core-accounting.batchChanged";
  return whole_year ? "core-accounting.yearPackageChanged" : "core-accounting.packageChanged";
}

// accounting_export_status removes the findings of an earlier run by these codes. A new code has
// to be added here too, or its findings would pile up with each run.
bool is_status_issue(const ReadinessIssue& issue) {
  return issue.code == exported_code || issue.code == changed_code || issue.code == year_after_months_code;
}

// Collects the findings in the order they are added. It keeps references to the review and the
// settings, so it must not outlive them.
class StatusIssues {
 public:
  StatusIssues(const PeriodReview& review, const tax::FiscalYearSettings& settings)
      : review_(review), settings_(settings) {}

  void add(std::string_view code, std::string_view key, const AccountingExport& entry) {
    // The label and the date are built inside the callback because they depend on the language as
    // much as the sentence around them does.
    push(code, issue_texts_by([&](i18n::Language language) {
           return i18n::translate(
               language, key,
               {{"period", export_period_label(language, review_.review.taxYear, settings_, range_of(entry))},
                {"date", export_date_text(entry.createdAt, language)}});
         }));
  }

  void add(std::string_view code, std::string_view key) { push(code, issue_texts(key)); }

  std::vector<ReadinessIssue> take() { return std::move(issues_); }

 private:
  void push(std::string_view code, IssueTexts texts) {
    issues_.push_back(ReadinessIssue{.code = std::string(code),
                                     .message = std::move(texts.message),
                                     .messageDe = std::move(texts.messageDe),
                                     .severity = IssueSeverity::check});
  }

  const PeriodReview& review_;
  const tax::FiscalYearSettings& settings_;
  std::vector<ReadinessIssue> issues_;
};

// The findings of the exports, newest first; only the newest export of each range counts.
std::vector<ReadinessIssue> status_issues(const PeriodReview& review, const tax::FiscalYearSettings& settings) {
  StatusIssues issues(review, settings);
  std::set<std::pair<std::string, std::string>> seen;
  bool year_after_months = false;
  for (const AccountingExport& entry : review.review.history) {
    // With the newest entry first, the first one met for a range is the one that counts; an older
    // entry with the same two dates is skipped even if its fingerprint would match.
    if (!seen.emplace(entry.periodStart, entry.periodEnd).second) continue;
    const tax::TextRange range = range_of(entry);
    const Cut cut = cut_of(review, range);
    // Set before the format check, so a month export in an older format counts as well.
    if (is_fiscal_year_period(review.period) && cut == Cut::month_or_quarter) year_after_months = true;
    const bool overlaps = overlaps_review(review, range, cut);
    if (cut == Cut::outside || cut == Cut::wrong) {
      if (overlaps) issues.add(exported_code, "core-accounting.periodExportedOtherCut", entry);
      continue;
    }
    // Fingerprints are compared only within one format version, as a difference between versions
    // would say nothing about the data.
    if (entry.formatVersion != accounting_export_format_version || entry.rowsHash.empty()) {
      if (overlaps) issues.add(exported_code, "core-accounting.periodExportedOlderFormat", entry);
      continue;
    }
    // Computed over the exported range, not over the period under review.
    const std::string current = export_rows_summary(review, range);
    if (current == entry.rowsHash) {
      if (overlaps) issues.add(exported_code, "core-accounting.periodExportedUnchanged", entry);
      continue;
    }
    // A change is reported without asking for overlap: a review of the second quarter also shows
    // that the exported first quarter has changed.
    issues.add(changed_code,
               changed_key(only_bookings_changed(entry.rowsHash, current), cut == Cut::fiscal_year), entry);
  }
  if (year_after_months) issues.add(year_after_months_code, "core-accounting.yearAfterMonths");
  return issues.take();
}

}  // namespace

Result<AccountingExport> accounting_export_from_row(const database::Statement& row, std::string_view tax_year,
                                                    const tax::FiscalYearSettings& settings) {
  AccountingExport entry;
  entry.id = TRY(row.text(0));
  entry.createdAt = TRY(row.text(1));
  entry.periodStart = TRY(row.text(2));
  entry.periodEnd = TRY(row.text(3));
  entry.archiveHash = TRY(row.text(4));
  entry.receiptCount = TRY(row.non_negative(5));
  const std::int64_t format_version = TRY(row.integer(6));
  // Checked before the value is narrowed to eight bits: 307 would otherwise become 51 and pass for
  // the current format.
  if (format_version < 0 || format_version > 255) {
    return fail(fmt::format("Integer {} out of range at index 6", format_version));
  }
  entry.formatVersion = static_cast<std::uint8_t>(format_version);
  entry.rowsHash = TRY(row.text(7));
  entry.periodLabel = export_period_label(i18n::interface_language(), tax_year, settings, range_of(entry));
  return entry;
}

Status accounting_export_status(database::Connection& connection, PeriodReview& review) {
  const tax::FiscalYearSettings settings = tax::fiscal_settings_of(review.profile);
  auto statement = TRY(connection.prepare(history_query));
  TRY(statement.bind_all({review.fiscalYearStart, review.fiscalYearEnd}));
  // Rows go into a local list first, so one that fails to read leaves the review's history and
  // warnings as they were.
  std::vector<AccountingExport> history;
  while (TRY(statement.step())) {
    history.push_back(TRY(accounting_export_from_row(statement, review.review.taxYear, settings)));
  }
  review.review.history = std::move(history);

  std::vector<ReadinessIssue> issues = status_issues(review, settings);
  if (review.profile.datev == false) std::erase_if(issues, is_datev_issue);
  // Taking out the former findings before inserting the new ones lets the status run repeatedly on
  // the same review without doubling them.
  std::erase_if(review.warnings, is_status_issue);
  review.warnings.insert(review.warnings.begin(), std::make_move_iterator(issues.begin()),
                         std::make_move_iterator(issues.end()));
  return {};
}

std::string export_period_label(i18n::Language language, std::string_view tax_year,
                                const tax::FiscalYearSettings& settings, const tax::TextRange& range) {
  // A tax year that does not parse skips the search and leads to the label made of the two dates.
  if (const auto fiscal_year = tax::parse_period_key(tax_year)) {
    for (const tax::Period& period : std::views::reverse(tax::periods_of_fiscal_year(*fiscal_year, settings))) {
      const auto period_range = tax::period_date_range(period, settings);
      if (period_range && *period_range == range) return tax::period_label(period, language, settings);
    }
  }
  return i18n::translate(language, "core-accounting.days",
                         {{"from", i18n::format_date(language, range.from)},
                          {"to", i18n::format_date(language, range.to)}});
}

std::string export_date_text(std::string_view created_at, i18n::Language language) {
  const auto millis = vault::parse_rfc3339_millis(created_at);
  if (!millis) return std::string(created_at);
  // The day is taken in local time rather than cut from the text: 2025-03-31T23:00:00Z is already
  // the first of April where clocks run two hours ahead.
  const auto local_day = Clock::fixed(SystemTime(std::chrono::milliseconds(*millis))).today();
  return i18n::format_date(language, tax::format_iso_date(local_day));
}

}  // namespace moraven::accounting
