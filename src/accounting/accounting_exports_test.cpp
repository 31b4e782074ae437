/*
 * Tests the fingerprint, the range checks, the labels and the status run over an in-memory exports
 * table. Most cases start from one small review of calendar year 2025, record exports with the
 * fingerprint it has at that point, then alter a copy or the review itself and look at which
 * findings appear. Expected texts come from the same translation keys as the real ones, so the
 * tests fix the key, the period and the date rather than the wording. Findings are expected newest
 * export first.
 */
#include "accounting/accounting_exports.hpp"

#include <gtest/gtest.h>

#include "database/sqlite.hpp"
#include "i18n/translate.hpp"

namespace moraven::accounting {
namespace {

// The payment id is derived from the receipt id, so bookings with different receipts differ in
// both.
Booking booking(std::string id, std::string paid, std::int64_t cents) {
  Booking b;
  b.receiptId = std::move(id);
  b.paymentId = "p-" + b.receiptId;
  b.kind = "expense";
  b.amountEurCents = cents;
  b.account = "4930";
  b.contraAccount = "1200";
  b.paymentDate = std::move(paid);
  return b;
}

elster::VatStatement statement(std::string key, std::int64_t tax_cents) {
  elster::VatStatement s;
  s.period = std::move(key);
  s.fields = {{"66", "Vorsteuer", std::nullopt, tax_cents, std::nullopt}};
  // The balance carries the opposite sign of the single field, as input tax lowers what is owed.
  s.balance = {"83", "Verbleibende Umsatzsteuer-Vorauszahlung / Verbleibender Überschuss", std::nullopt, -tax_cents,
               std::nullopt};
  return s;
}

// A review of a period of the calendar year 2025 with a booking in January
// and one in April.
PeriodReview review_of(std::string_view key) {
  PeriodReview r;
  r.period = tax::parse_period_key(key).value();
  // The review's own range follows from the key, while the fiscal year below stays the whole of
  // 2025 whichever period is reviewed.
  const tax::TextRange range = tax::period_date_range(r.period, tax::FiscalYearSettings::calendar()).value();
  r.review.period = std::string(key);
  r.review.taxYear = "2025";
  r.review.periodStart = range.from;
  r.review.periodEnd = range.to;
  r.fiscalYearStart = "2025-01-01";
  r.fiscalYearEnd = "2025-12-31";
  r.fiscalYearBookings = {booking("r-1", "2025-01-10", 11900), booking("r-2", "2025-04-02", 5000)};
  // January is present twice, as a month and within its quarter, so the tests can tell whether a
  // range takes exactly one statement. The tests below reach these three by index: 0 for January,
  // 1 for the quarter, 2 for April.
  r.fiscalYearVatPeriods = {statement("2025-01", 1900), statement("2025-Q1", 1900), statement("2025-04", 800)};
  return r;
}

// Despite its name this range is the single day 2025-01-31, on which no booking was paid; the full
// month is the next constant.
const tax::TextRange january{"2025-01-31", "2025-01-31"};
const tax::TextRange january_month{"2025-01-01", "2025-01-31"};
const tax::TextRange whole_year{"2025-01-01", "2025-12-31"};

// The split at 64 mirrors how the two digests are joined: bookings first, figures second.
std::string first_half(const std::string& fingerprint) { return fingerprint.substr(0, 64); }
std::string second_half(const std::string& fingerprint) { return fingerprint.substr(64); }

TEST(ExportRowsSummary, is_two_lower_case_digests_one_for_the_bookings_and_one_for_the_figures) {
  const PeriodReview r = review_of("2025-01");
  const std::string fingerprint = export_rows_summary(r, january_month);
  ASSERT_EQ(fingerprint.size(), 128u);
  EXPECT_TRUE(std::ranges::all_of(fingerprint, [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  // The same data must give the same text on a second call, or each stored export would look
  // changed.
  EXPECT_EQ(fingerprint, export_rows_summary(r, january_month));
  // The full month holds the booking paid on January 10 and the single day holds none, so the
  // booking digests must differ.
  EXPECT_NE(first_half(fingerprint), first_half(export_rows_summary(r, january)));
}

TEST(ExportRowsSummary, a_booking_change_moves_the_first_half_and_a_vat_change_the_second) {
  const PeriodReview base = review_of("2025-01");
  const std::string before = export_rows_summary(base, january_month);

  PeriodReview account = base;
  // An account is part of the booking but of no VAT statement, so it moves the first half alone.
  account.fiscalYearBookings[0].account = "4940";
  const std::string after_account = export_rows_summary(account, january_month);
  EXPECT_NE(first_half(after_account), first_half(before));
  EXPECT_EQ(second_half(after_account), second_half(before));

  PeriodReview later = base;
  // The second booking was paid on 2025-04-02 and the third statement is April's. Neither enters
  // January's fingerprint, which must stay equal as a whole.
  later.fiscalYearBookings[1].account = "4940";
  later.fiscalYearVatPeriods[2].fields[0].taxCents = 900;  // April: outside the range
  EXPECT_EQ(export_rows_summary(later, january_month), before);

  PeriodReview vat = base;
  // Only the balance is touched here, which shows that it is hashed on its own and not just
  // through the fields.
  vat.fiscalYearVatPeriods[0].balance.taxCents = -1800;
  EXPECT_EQ(first_half(export_rows_summary(vat, january_month)), first_half(before));
  EXPECT_NE(second_half(export_rows_summary(vat, january_month)), second_half(before));
}

TEST(ExportRowsSummary, hints_on_unpaid_income_stay_out) {
  const PeriodReview base = review_of("2025-01");
  const std::string before = export_rows_summary(base, january_month);
  // The first two codes are left out of the fingerprint; the third stands for the other hints,
  // which count.
  for (const char* code : {"income-unpaid", "taxable-unpaid", "income-missing-vat-id"}) {
    PeriodReview hinted = base;
    hinted.fiscalYearVatPeriods[0].hints.push_back(
        tax::VatHint{.baseCents = 100, .taxCents = 19, .code = code, .receiptIds = {"r-9"}});
    // Both sides are booleans: the fingerprint has to stay equal exactly when the code ends in
    // "unpaid".
    EXPECT_EQ(export_rows_summary(hinted, january_month) == before, std::string_view(code).ends_with("unpaid"))
        << code;
  }
}

TEST(ExportRowsSummary, only_the_whole_fiscal_year_takes_every_vat_period_and_the_depreciation) {
  const PeriodReview base = review_of("2025");
  PeriodReview april = base;
  // April's statement has no range of its own in a year export, yet the whole year takes it in, so
  // this change has to show.
  april.fiscalYearVatPeriods[2].fields[0].taxCents = 900;
  EXPECT_NE(export_rows_summary(april, whole_year), export_rows_summary(base, whole_year));

  PeriodReview depreciated = base;
  depreciated.depreciationRows.push_back(DepreciationRow{.receiptId = "r-1", .depreciationCents = 1200});
  EXPECT_NE(second_half(export_rows_summary(depreciated, whole_year)),
            second_half(export_rows_summary(base, whole_year)));
  // The same depreciation row leaves January's fingerprint alone, since a month takes no annual
  // figures.
  EXPECT_EQ(export_rows_summary(depreciated, january_month), export_rows_summary(base, january_month));
}

TEST(ExportRanges, the_calendar_range_of_a_period_and_the_fiscal_year) {
  EXPECT_TRUE(period_has_range(january_month, tax::Period::of_month(2025, 1)));
  // January lies inside the first quarter, but containment is not enough; both dates have to
  // match.
  EXPECT_FALSE(period_has_range(january_month, tax::Period::of_quarter(2025, 1)));
  EXPECT_TRUE(period_has_range({"2025-01-01", "2025-03-31"}, tax::Period::of_quarter(2025, 1)));
  const PeriodReview r = review_of("2025-Q2");
  EXPECT_TRUE(is_fiscal_year_range(r, whole_year));
  // One day short of the year's end is no longer the fiscal year.
  EXPECT_FALSE(is_fiscal_year_range(r, {"2025-01-01", "2025-12-30"}));
}

TEST(ExportLabels, a_period_of_the_fiscal_year_else_its_days) {
  const auto calendar = tax::FiscalYearSettings::calendar();
  EXPECT_EQ(export_period_label(i18n::Language::de, "2025", calendar, {"2025-04-01", "2025-06-30"}),
            "2. Quartal 2025");
  // The range starts like January and ends within February, so no period fits and the two dates
  // are shown.
  EXPECT_EQ(export_period_label(i18n::Language::de, "2025", calendar, {"2025-01-01", "2025-02-15"}),
            "01.01.2025 bis 15.02.2025");
  // These dates would be the second quarter, but without a readable tax year there are no periods
  // to search.
  EXPECT_EQ(export_period_label(i18n::Language::de, "no year", calendar, {"2025-04-01", "2025-06-30"}),
            "01.04.2025 bis 30.06.2025");
}

TEST(ExportLabels, the_date_of_an_export_or_its_text_as_stored) {
  // Noon UTC falls on the same calendar day in time zones less than twelve hours away, so the
  // expected date does not hang on the zone of the machine.
  EXPECT_EQ(export_date_text("2025-03-31T12:00:00Z", i18n::Language::de), "31.03.2025");
  EXPECT_EQ(export_date_text("yesterday", i18n::Language::de), "yesterday");
}

// The exports table of the workspace.
class ExportStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    // record() inserts without naming columns, so its values follow the column order given here.
    ASSERT_TRUE(db.execute(R"(CREATE TABLE accounting_exports (id TEXT PRIMARY KEY, created_at TEXT NOT NULL,
      tax_year TEXT NOT NULL, archive_hash TEXT NOT NULL, path TEXT NOT NULL, receipt_count INTEGER NOT NULL,
      format_version INTEGER NOT NULL, period_start TEXT NOT NULL DEFAULT '', period_end TEXT NOT NULL DEFAULT '',
      rows_hash TEXT NOT NULL DEFAULT ''))"));
  }

  void record(const std::string& id, const std::string& created, const tax::TextRange& range,
              const std::string& rows_hash, std::int64_t format_version = 51, std::int64_t receipts = 3) {
    // ?3 and ?4 are the receipt count and the format version, in the order of the table and not of
    // this helper's parameters, where the version comes before the receipts.
    ASSERT_TRUE(db.run("INSERT INTO accounting_exports VALUES(?1, ?2, '2025', 'abc', '/tmp/p.zip', ?3, ?4, ?5, ?6, ?7)",
                       {id, created, receipts, format_version, range.from, range.to, rows_hash}));
  }

  // The codes and German texts of the review's warnings after the status.
  std::vector<std::pair<std::string, std::string>> warnings_after_status(PeriodReview& r) {
    // Works on the caller's review, so a second call starts from the warnings and the history that
    // the first one left.
    const Status status = accounting_export_status(db, r);
    EXPECT_TRUE(status) << status.error();
    std::vector<std::pair<std::string, std::string>> out;
    for (const ReadinessIssue& issue : r.warnings) out.emplace_back(issue.code, issue.messageDe);
    return out;
  }

  // Builds an expected pair in German, the language that warnings_after_status collects.
  static std::pair<std::string, std::string> issue(std::string code, std::string_view key, std::string period,
                                                   std::string date) {
    return {std::move(code),
            i18n::translate(i18n::Language::de, key, {{"period", period}, {"date", date}})};
  }

  // The framework makes a new fixture for each test, so each starts with an empty table of its
  // own.
  database::Connection db = database::Connection::open_in_memory().value();
};

const tax::TextRange first_quarter{"2025-01-01", "2025-03-31"};

TEST_F(ExportStatus, only_the_newest_export_of_a_range_is_compared) {
  PeriodReview r = review_of("2025-Q1");
  // This fingerprint does not match the data. If the older row were compared too, a period-changed
  // finding would come up beside the expected one.
  record("old", "2025-04-02T10:00:00Z", first_quarter, std::string(128, '0'));
  record("new", "2025-04-03T10:00:00Z", first_quarter, export_rows_summary(r, first_quarter));
  EXPECT_EQ(warnings_after_status(r),
            (std::vector{issue("period-exported", "core-accounting.periodExportedUnchanged", "1. Quartal 2025",
                               "03.04.2025")}));
  // The older export is left out of the findings only; the history still lists both, newest first.
  ASSERT_EQ(r.review.history.size(), 2u);
  EXPECT_EQ(r.review.history[0].id, "new");
  EXPECT_EQ(r.review.history[0].periodLabel, "1. Quartal 2025");
  EXPECT_EQ(r.review.history[0].receiptCount, 3u);
  EXPECT_EQ(r.review.history[0].rowsHash, export_rows_summary(r, first_quarter));
  EXPECT_EQ(r.warnings[0].severity, IssueSeverity::check);
  EXPECT_FALSE(r.warnings[0].receiptId.has_value());
}

TEST_F(ExportStatus, a_year_after_monthly_exports_compares_each_month_and_warns_once) {
  PeriodReview r = review_of("2025");
  // Each month is recorded with its true fingerprint, so none has changed and only the single note
  // about the year remains.
  for (int month = 1; month <= 12; ++month) {
    const tax::TextRange range = tax::period_date_range(tax::Period::of_month(2025, static_cast<std::uint8_t>(month)),
                                                        tax::FiscalYearSettings::calendar())
                                     .value();
    record("m" + std::to_string(month), range.to + "T20:00:00Z", range, export_rows_summary(r, range));
  }
  EXPECT_EQ(warnings_after_status(r),
            (std::vector<std::pair<std::string, std::string>>{
                {"year-after-months", std::string(i18n::translate(i18n::Language::de, "core-accounting.yearAfterMonths"))}}));

  // A changed month still shows in the year review.
  r.fiscalYearBookings[0].account = "4940";
  // The altered booking was paid on January 10, so of the twelve months only January differs. The
  // second run also replaces the year note of the first instead of adding another.
  const auto warnings = warnings_after_status(r);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].first, "period-changed");
  EXPECT_EQ(warnings[1].first, "year-after-months");
}

TEST_F(ExportStatus, a_year_review_passes_over_older_month_exports_and_drops_its_datev_warning_without_datev) {
  PeriodReview r = review_of("2025");
  // Version 50 is not the current one, but a month export does not count as overlapping in a year
  // review, so no older-format notice appears. The note about the year comes all the same, as it
  // is decided before the format.
  record("jan", "2025-02-03T10:00:00Z", january_month, "x", 50);
  const std::vector<std::pair<std::string, std::string>> year_after_months = {
      {"year-after-months", std::string(i18n::translate(i18n::Language::de, "core-accounting.yearAfterMonths"))}};
  EXPECT_EQ(warnings_after_status(r), year_after_months);

  r.profile.datev = true;
  EXPECT_EQ(warnings_after_status(r), year_after_months);
  // Without DATEV the note about the year is dropped before it reaches the warnings, which leaves
  // the list empty.
  r.profile.datev = false;
  EXPECT_TRUE(warnings_after_status(r).empty());
}

TEST_F(ExportStatus, a_changed_account_changes_the_batch_and_a_changed_amount_the_package) {
  PeriodReview r = review_of("2025-01");
  record("jan", "2025-02-03T10:00:00Z", january_month, export_rows_summary(r, january_month));

  // Each change is made on its own copy of the review, so neither case sees the warnings or edits
  // of the other.
  PeriodReview account = r;
  // VAT figures stay as they were, so the second halves agree and the finding speaks of the batch
  // alone.
  account.fiscalYearBookings[0].account = "4940";
  EXPECT_EQ(warnings_after_status(account),
            (std::vector{issue("period-changed", "core-accounting.batchChanged", "Januar 2025", "03.02.2025")}));

  PeriodReview amount = r;
  amount.fiscalYearBookings[0].amountEurCents = 12000;
  // With the VAT field altered as well, the second halves differ and the finding names the whole
  // package.
  amount.fiscalYearVatPeriods[0].fields[0].taxCents = 1916;
  EXPECT_EQ(warnings_after_status(amount),
            (std::vector{issue("period-changed", "core-accounting.packageChanged", "Januar 2025", "03.02.2025")}));
}

TEST_F(ExportStatus, a_changed_year_export_names_the_year) {
  PeriodReview r = review_of("2025-Q2");
  // Recorded before the edits below, so the stored fingerprint is that of the unchanged year.
  record("year", "2026-02-01T10:00:00Z", whole_year, export_rows_summary(r, whole_year));
  record("short", "2026-02-02T10:00:00Z", first_quarter, std::string(64, 'a'));  // no second half
  r.fiscalYearBookings[1].account = "4940";
  // January's tax feeds the second half of the year's fingerprint, so the year finding is about
  // the package and not just the batch.
  r.fiscalYearVatPeriods[0].fields[0].taxCents = 1000;
  const auto warnings = warnings_after_status(r);
  ASSERT_EQ(warnings.size(), 2u);
  // The first quarter does not overlap the second, yet its change shows.
  EXPECT_EQ(warnings[0], issue("period-changed", "core-accounting.packageChanged", "1. Quartal 2025", "02.02.2026"));
  EXPECT_EQ(warnings[1], issue("period-changed", "core-accounting.yearPackageChanged", "Jahr 2025", "01.02.2026"));
}

TEST_F(ExportStatus, other_cuts_and_older_formats_are_named_where_they_overlap) {
  PeriodReview r = review_of("2025-Q1");
  // Starts before the fiscal year and is therefore outside it, but it shares January with the
  // reviewed quarter.
  record("straddling", "2025-02-01T10:00:00Z", {"2024-07-01", "2025-01-31"}, "x");
  // February and March together are neither a month nor a quarter.
  record("two-months", "2025-02-02T10:00:00Z", {"2025-02-01", "2025-03-31"}, "x");
  record("older", "2025-02-03T10:00:00Z", january_month, "x", 50);
  record("no-hash", "2025-02-04T10:00:00Z", {"2025-03-01", "2025-03-31"}, "");
  // This July export and the next one share no day with the first quarter, so they stay in the
  // history without a finding.
  record("elsewhere", "2025-08-01T10:00:00Z", {"2025-07-01", "2025-07-31"}, "x", 50);
  record("cut-elsewhere", "2025-08-02T10:00:00Z", {"2025-07-01", "2025-08-15"}, "x");
  const auto warnings = warnings_after_status(r);
  // Six exports give four findings, listed from the newest to the oldest.
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0], issue("period-exported", "core-accounting.periodExportedOlderFormat", "März 2025",
                               "04.02.2025"));
  EXPECT_EQ(warnings[1], issue("period-exported", "core-accounting.periodExportedOlderFormat", "Januar 2025",
                               "03.02.2025"));
  EXPECT_EQ(warnings[2], issue("period-exported", "core-accounting.periodExportedOtherCut",
                               "01.02.2025 bis 31.03.2025", "02.02.2025"));
  EXPECT_EQ(warnings[3], issue("period-exported", "core-accounting.periodExportedOtherCut",
                               "01.07.2024 bis 31.01.2025", "01.02.2025"));
}

TEST_F(ExportStatus, the_new_findings_replace_the_old_ones_in_front_of_the_other_warnings) {
  PeriodReview r = review_of("2025-Q1");
  // The first and third issue carry codes that the status run owns and must go; the one between
  // them belongs to another check and must stay.
  push_issue(r.warnings, "period-changed", "old", "alt");
  push_issue(r.warnings, "empty-period", "other", "anders");
  push_issue(r.warnings, "year-after-months", "old", "alt");
  record("q1", "2025-04-02T10:00:00Z", first_quarter, export_rows_summary(r, first_quarter));
  const auto warnings = warnings_after_status(r);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].first, "period-exported");
  EXPECT_EQ(warnings[1], (std::pair<std::string, std::string>{"empty-period", "anders"}));

  // Without exports only the old findings go.
  ASSERT_TRUE(db.execute("DELETE FROM accounting_exports"));
  // The period-exported finding of the first run is gone as well, and the foreign warning has
  // survived both runs.
  EXPECT_EQ(warnings_after_status(r), (std::vector<std::pair<std::string, std::string>>{{"empty-period", "anders"}}));
  EXPECT_TRUE(r.review.history.empty());
}

TEST_F(ExportStatus, a_row_that_does_not_read_fails_the_status) {
  // Each statement breaks one column in its own way: a negative count, a version just past the
  // largest allowed 255, and a blob where text is expected.
  for (const char* broken : {"UPDATE accounting_exports SET receipt_count = -1",
                             "UPDATE accounting_exports SET format_version = 256",
                             "UPDATE accounting_exports SET rows_hash = x'41'"}) {
    // Clears the row of the previous round, so each failure comes from one broken column alone and
    // the id can be used again.
    ASSERT_TRUE(db.execute("DELETE FROM accounting_exports"));
    record("q1", "2025-04-02T10:00:00Z", first_quarter, "x");
    ASSERT_TRUE(db.execute(broken));
    PeriodReview r = review_of("2025-Q1");
    EXPECT_FALSE(accounting_export_status(db, r)) << broken;
  }
}

}  // namespace
}  // namespace moraven::accounting
