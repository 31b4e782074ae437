/*
 * Builds accounting packages from small hand-made PeriodReview values and checks the paths, kinds
 * and bytes of the resulting entries. The helpers quarter_review and year_review give a review
 * that already builds. A test adds the one thing it is about, calls built and picks entries by
 * path with entry_at or json_at. Cases that must fail call build_package_entries directly, since
 * built reports an error as a test failure. Two tests skip the package: one checks euer_figures on
 * its own, the other runs receipt_event_lines against an in-memory database.
 */
#include "accounting/package_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "tax/vat_hints.hpp"

namespace moraven::accounting {
namespace {

// The UTF-8 byte order mark, which the review report must start with. The summary report is
// expected without it, so its test compares against the bare header.
constexpr std::string_view bom = "\xEF\xBB\xBF";

// The smallest review that builds: no receipts, bookings or VAT periods, and DATEV off because a
// batch would need an account length. The dates, the key and the parsed period are set by hand and
// have to describe the same quarter.
PeriodReview quarter_review() {
  PeriodReview review;
  review.profile.datev = false;
  review.review.period = "2026-Q1";
  review.review.taxYear = "2026";
  review.review.periodStart = "2026-01-01";
  review.review.periodEnd = "2026-03-31";
  review.fiscalYearStart = "2026-01-01";
  review.fiscalYearEnd = "2026-12-31";
  review.period = tax::Period::of_quarter(2026, 1);
  return review;
}

// A review of a whole fiscal year, named after the year in which it starts: first_day 2025-07-01
// with last_day 2026-06-30 gives the key, the tax year and the rule version of 2025.
PeriodReview year_review(std::string first_day, std::string last_day) {
  PeriodReview review = quarter_review();
  const std::string year = first_day.substr(0, 4);
  review.review.period = year;
  review.review.taxYear = year;
  review.review.periodStart = first_day;
  review.review.periodEnd = last_day;
  review.review.elsterRuleVersion = "anlage-euer-" + year + "-manual-v14";
  // The parameters may be moved from here on, because the year and the period's own dates were
  // copied out of them above.
  review.fiscalYearStart = std::move(first_day);
  review.fiscalYearEnd = std::move(last_day);
  review.period = tax::Period::of_year(std::stoi(year));
  return review;
}

// A statement with a balance and no fields, hints or summary lines. The balance has no base and
// 1900 cents of tax, which the JSON shows as a null baseEur and a taxEur of 19.0.
elster::VatStatement statement_of(std::string key) {
  elster::VatStatement statement;
  statement.period = std::move(key);
  statement.balance = {
      "83", "Verbleibende Umsatzsteuer-Vorauszahlung / Verbleibender Überschuss", {}, 1900, {}};
  // Becomes the first sentence of the notice, except in a small-business period, where it is left
  // out.
  statement.germanBasisNote = "Besteuerung nach vereinnahmten Entgelten.";
  return statement;
}

std::vector<std::string> paths_of(const std::vector<PackageEntry>& entries) {
  std::vector<std::string> paths;
  for (const PackageEntry& entry : entries) paths.push_back(entry.path);
  return paths;
}

// The reference points into the caller's vector. Where a test passes the temporary from built, the
// entry lasts until the end of that statement, so such tests compare or copy within it.
const PackageEntry& entry_at(const std::vector<PackageEntry>& entries, std::string_view path) {
  auto found = std::ranges::find(entries, path, &PackageEntry::path);
  EXPECT_NE(found, entries.end()) << path;
  return *found;
}

// Lets a test look at single members without fixing the whole text of the file. The result is a
// value of its own and does not depend on the entries. The text after the check is evaluated only
// on failure, so error() is not called on a parsed value.
records::Value json_at(const std::vector<PackageEntry>& entries, std::string_view path) {
  auto value = records::parse_json(entry_at(entries, path).bytes);
  EXPECT_TRUE(value.has_value()) << value.error();
  return value.value_or(records::Value());
}

// A failed build is reported with its error text and gives an empty list, as an EXPECT does not
// end the test.
std::vector<PackageEntry> built(const PeriodReview& review) {
  auto entries = build_package_entries(review);
  EXPECT_TRUE(entries.has_value()) << entries.error();
  return entries.value_or(std::vector<PackageEntry>{});
}

// Event files hold one JSON text per line, the last one also ended by a line break. A list without
// events still gives a file, with no bytes, while an empty receipt list gives the two characters
// of an empty JSON array.
TEST(PackageEntries, quarter_package_has_no_euer_files_and_is_sorted_by_path) {
  PeriodReview review = quarter_review();
  review.vatPeriods.push_back(statement_of("2026-Q1"));
  review.paymentEventTexts = {};
  review.receiptEventTexts = {R"({"eventId":"e1"})", R"({"eventId":"e2"})"};

  std::vector<PackageEntry> entries = built(review);

  // The order goes by bytes: the capital F of FORMATBESCHREIBUNG.txt comes before the small d of
  // daten, which an order that ignores case would turn round.
  EXPECT_EQ(paths_of(entries), (std::vector<std::string>{
                                   "FORMATBESCHREIBUNG.txt", "daten/belege.json", "daten/buchungszeilen.json",
                                   "elster/pruefbericht-2026-Q1.csv", "ereignisse/belege.jsonl",
                                   "ereignisse/zahlungen.jsonl", "ust/voranmeldung-2026-Q1.json"}));
  EXPECT_EQ(entry_at(entries, "FORMATBESCHREIBUNG.txt").kind, "format-description");
  EXPECT_EQ(entry_at(entries, "ust/voranmeldung-2026-Q1.json").kind, "vat-return-preparation");
  EXPECT_EQ(entry_at(entries, "ereignisse/belege.jsonl").bytes,
            "{\"eventId\":\"e1\"}\n{\"eventId\":\"e2\"}\n");
  EXPECT_EQ(entry_at(entries, "ereignisse/zahlungen.jsonl").bytes, "");
  EXPECT_EQ(entry_at(entries, "daten/belege.json").bytes, "[]");
  // Without issues the report is still written, with the byte order mark and the column names
  // alone.
  EXPECT_EQ(entry_at(entries, "elster/pruefbericht-2026-Q1.csv").bytes,
            std::string(bom) + "Status;Code;Beleg-ID;Aufgabe\n");
}

// The same review is built twice, first without and then with a depreciation row, so the asset
// register can come from nothing but that row.
TEST(PackageEntries, year_package_has_its_euer_preparation_and_an_asset_register_only_with_assets) {
  PeriodReview review = year_review("2026-01-01", "2026-12-31");
  std::vector<PackageEntry> without_assets = built(review);
  EXPECT_EQ(entry_at(without_assets, "elster/anlage-euer-2026-vorbereitung.json").kind,
            "elster-manual-preparation");
  EXPECT_EQ(
      std::ranges::count_if(without_assets, [](const auto& e) { return e.path.starts_with("anlagen/"); }), 0);

  DepreciationRow asset;
  asset.receiptId = "r-1";
  asset.title = "Laptop";
  asset.acquisitionDate = "2026-02-01";
  asset.kennzahl = "130";
  review.depreciationRows.push_back(asset);
  std::vector<PackageEntry> with_assets = built(review);
  EXPECT_EQ(entry_at(with_assets, "anlagen/anlagenverzeichnis-2026.csv").kind, "asset-register");
  // The register's path starts with "anlagen/" and belongs ahead of "daten/", so it has to be
  // sorted in and not appended at the end.
  EXPECT_TRUE(std::ranges::is_sorted(paths_of(with_assets)));
}

// Three states of one review: DATEV off gives no batch, DATEV on with an account length gives one,
// and DATEV on without a length fails.
TEST(PackageEntries, datev_batch_only_when_the_profile_uses_datev) {
  PeriodReview review = quarter_review();
  EXPECT_EQ(std::ranges::count_if(built(review), [](const auto& e) { return e.path.starts_with("datev/"); }),
            0);

  review.profile.datev = true;
  review.profile.accountLength = 4;
  EXPECT_EQ(entry_at(built(review), "datev/EXTF_Buchungsstapel_2026-Q1.csv").kind, "datev-booking-batch");

  review.profile.accountLength.reset();
  // The missing length ends the whole build, so the caller gets the error text and no package with
  // the batch left out.
  auto failed = build_package_entries(review);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), i18n::translate("core-accounting.accountLengthMissing"));
}

// Covers two ways of guarding a CSV cell. A text that starts with an equals sign gets an
// apostrophe in front, so a spreadsheet reads it as text and not as a formula. A text with a
// semicolon is quoted, because the semicolon separates the columns. The English messages must not
// show up in the file.
TEST(PackageEntries, review_report_lists_blockers_then_warnings_with_their_guarded_german_texts) {
  PeriodReview review = quarter_review();
  push_issue(review.blockers, "missing-original", "Original missing", "=Original fehlt", "r-7");
  // Pushed without a receipt id, which leaves the third column empty: two semicolons in a row in
  // the expected line.
  push_issue(review.warnings, "empty-period", "Nothing booked", "Nichts gebucht; bitte prüfen");

  EXPECT_EQ(entry_at(built(review), "elster/pruefbericht-2026-Q1.csv").bytes,
            std::string(bom) +
                "Status;Code;Beleg-ID;Aufgabe\n"
                "Offen;missing-original;r-7;'=Original fehlt\n"
                "Hinweis;empty-period;;\"Nichts gebucht; bitte prüfen\"\n");
}

// Compares the complete file, so member names, number format, indentation and order are all fixed.
// Members are sorted by name at each level, while the fields array keeps the order in which it was
// filled: code 81 stays ahead of code 70.
TEST(PackageEntries, vat_preparation_in_byte_order_with_euros_and_german_texts) {
  PeriodReview review = quarter_review();
  elster::VatStatement statement = statement_of("2026-Q1");
  statement.fields.push_back({"81", "Umsätze zu 19 %", 10000, 1900, {}});
  // A field without a base and with a date: baseEur becomes null, 1234 cents become 12.34, and a
  // date member appears that the field above does not have.
  statement.fields.push_back({"70", "Sondervorauszahlung", {}, 1234, "2026-02-10"});
  tax::VatHint hint;
  hint.code = "income-unpaid";
  // The English message is set to something else than the German one, so the comparison shows
  // which of the two is written.
  hint.message = "Unpaid";
  hint.germanMessage = "Unbezahlt";
  hint.receiptIds = {"r-2"};
  // The tax of the hint stays unset, so the file has 119.0 as baseEur and null as taxEur.
  hint.baseCents = 11900;
  statement.hints.push_back(hint);
  review.vatPeriods.push_back(statement);

  // The statement's basis note, a space and the fixed text. The period lies in 2026, the year of
  // the form, so no sentence about another form follows.
  const std::string notice =
      "Besteuerung nach vereinnahmten Entgelten. Vorsteuer nach Rechnung und Leistung, auch unbezahlt (§ 15 "
      "Abs. 1 "
      "S. 1 Nr. 1 UStG), Steuer nach § 13b UStG und innergemeinschaftliche Erwerbe mit ihrem Entstehen, "
      "steuerfreie und nicht steuerbare Umsätze im Zeitraum ihrer Leistung, innergemeinschaftliche "
      "Lieferungen "
      "nach Rechnung (§ 18b UStG), auch unbezahlt, zur manuellen Übernahme in Mein ELSTER. "
      "Bemessungsgrundlagen "
      "in vollen Euro (abgerundet); die Steuer auf Umsätze zu 19 % und 7 % rechnet Mein ELSTER selbst. Keine "
      "Übermittlung und keine Steuerberatung.";
  EXPECT_EQ(entry_at(built(review), "ust/voranmeldung-2026-Q1.json").bytes,
            R"({
  "balance": {
    "baseEur": null,
    "code": "83",
    "label": "Verbleibende Umsatzsteuer-Vorauszahlung / Verbleibender Überschuss",
    "taxEur": 19.0
  },
  "fields": [
    {
      "baseEur": 100.0,
      "code": "81",
      "label": "Umsätze zu 19 %",
      "taxEur": 19.0
    },
    {
      "baseEur": null,
      "code": "70",
      "date": "2026-02-10",
      "label": "Sondervorauszahlung",
      "taxEur": 12.34
    }
  ],
  "form": "USt 1 A 2026",
  "hints": [
    {
      "baseEur": 119.0,
      "code": "income-unpaid",
      "message": "Unbezahlt",
      "receiptIds": [
        "r-2"
      ],
      "taxEur": null
    }
  ],
  "mode": "manual-preparation",
  "notice": ")" +
                notice + R"(",
  "period": {
    "from": "2026-01-01",
    "key": "2026-Q1",
    "label": ")" +
                tax::period_label(tax::Period::of_quarter(2026, 1), i18n::Language::de,
                                  tax::FiscalYearSettings::calendar()) +
                R"(",
    "to": "2026-03-31"
  },
  "transmitted": false
})");
}

// Sets two small-business months of 2025 beside a regular month of 2026. This separates the two
// rules: the year decides whether the notice names another form, and the small-business keys
// decide about the basis note and the note member.
TEST(PackageEntries, vat_notice_names_the_form_of_another_year_and_small_business_periods_get_a_note) {
  PeriodReview review = quarter_review();
  review.vatPeriods = {statement_of("2025-11"), statement_of("2025-12")};
  // A statement's own note takes the place of the general small-business text, which November gets
  // because it has none.
  review.vatPeriods[1].germanNote = "Ab Dezember Regelbesteuerung.";
  review.smallBusinessVatPeriodKeys = {"2025-11", "2025-12"};
  review.vatPeriods.push_back(statement_of("2026-01"));
  std::vector<PackageEntry> entries = built(review);

  const std::string other_form =
      "Keine Übermittlung und keine Steuerberatung. Die Kennzahlen folgen dem Vordruck USt 1 A 2026; für "
      "2025 "
      "gilt der Vordruck USt 1 A 2025 – bitte beim Übertragen abgleichen.";
  records::Value november = json_at(entries, "ust/voranmeldung-2025-11.json");
  // The notice starts directly with the fixed text, as the basis note is dropped for a
  // small-business period.
  EXPECT_TRUE(november.find("notice")->as_string().starts_with("Vorsteuer nach Rechnung"));
  EXPECT_TRUE(november.find("notice")->as_string().ends_with(other_form));
  EXPECT_EQ(november.find("note")->as_string(), tax::small_business_vat_note());
  EXPECT_EQ(json_at(entries, "ust/voranmeldung-2025-12.json").find("note")->as_string(),
            "Ab Dezember Regelbesteuerung.");

  records::Value january = json_at(entries, "ust/voranmeldung-2026-01.json");
  // A null pointer from find means that the member is missing altogether, not that it is there
  // with a null value.
  EXPECT_EQ(january.find("note"), nullptr);
  EXPECT_TRUE(january.find("notice")->as_string().starts_with("Besteuerung nach vereinnahmten Entgelten. "));
  EXPECT_TRUE(january.find("notice")->as_string().ends_with("Keine Übermittlung und keine Steuerberatung."));
}

// There is no fifth quarter, so the key fails to parse while the VAT file is made. The error text
// reaches the caller of the whole build.
TEST(PackageEntries, a_vat_period_key_that_does_not_parse_ends_the_build) {
  PeriodReview review = quarter_review();
  review.vatPeriods.push_back(statement_of("2026-Q5"));
  auto failed = build_package_entries(review);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), i18n::translate("core-accounting.periodInvalid"));
}

// Cents are cut toward zero: -150 becomes -1, where rounding down would give -2, and 199 becomes
// 1. The German id is domestic and the Swiss one is outside the EU, so neither gets a line.
TEST(PackageEntries, summary_report_keeps_foreign_eu_vat_ids_in_whole_euros_cut_toward_zero) {
  PeriodReview review = quarter_review();
  elster::VatStatement statement = statement_of("2026-Q1");
  statement.summaryReport = {{"FR12345678901", "L", -150, {"r-1"}},
                             {"ATU12345678", "S", 199, {"r-2"}},
                             {"DE123456789", "S", 50000, {"r-3"}},
                             {"CHE123456789", "S", 50000, {"r-4"}}};
  // Copied and not moved, because the last check of this test reads the statement's first summary
  // line again.
  review.vatPeriods.push_back(statement);
  // Has a report line, but for a domestic id. The file is then still written, with its header
  // alone, whereas the statement for March without report lines gets no file.
  elster::VatStatement domestic_only = statement_of("2026-02");
  domestic_only.summaryReport = {{"DE123456789", "L", 100000, {"r-5"}}};
  review.vatPeriods.push_back(domestic_only);
  review.vatPeriods.push_back(statement_of("2026-03"));
  std::vector<PackageEntry> entries = built(review);

  const std::string header =
      "#v3.0\n#ve3.2.1\nUmsatzsteuer-Identifikationsnummer (USt-IdNr.),Summe (Euro),Art der Leistung\n";
  EXPECT_EQ(entry_at(entries, "ust/zusammenfassende-meldung-2026-Q1.csv").bytes,
            header + "FR12345678901,-1,L\nATU12345678,1,S\n");
  EXPECT_EQ(entry_at(entries, "ust/zusammenfassende-meldung-2026-02.csv").bytes, header);
  EXPECT_EQ(entry_at(entries, "ust/zusammenfassende-meldung-2026-Q1.csv").kind, "summary-report");
  EXPECT_EQ(std::ranges::count(paths_of(entries), "ust/zusammenfassende-meldung-2026-03.csv"), 0);
  // The key puts the kind before the VAT id, so deliveries and services to one customer stay
  // apart.
  EXPECT_EQ(summary_line_key(statement.summaryReport[0]), "L:FR12345678901");
}

// A calendar year has no fiscalYear member. A year from July names its first and last day there
// and takes the form of the year in which it starts, which then differs from the form the codes
// follow.
TEST(PackageEntries, euer_preparation_of_a_calendar_year_and_of_a_fiscal_year_from_july) {
  std::vector<PackageEntry> calendar = built(year_review("2026-01-01", "2026-12-31"));
  records::Value preparation = json_at(calendar, "elster/anlage-euer-2026-vorbereitung.json");
  EXPECT_EQ(preparation.find("fiscalYear"), nullptr);
  EXPECT_EQ(preparation.find("form")->as_string(), "Anlage EÜR 2026");
  EXPECT_EQ(preparation.find("ruleVersion")->as_string(), "anlage-euer-2026-manual-v14");
  EXPECT_EQ(preparation.find("transmitted")->as_bool(), false);
  EXPECT_TRUE(preparation.find("notice")->as_string().ends_with("gegen Privatentnahmen und -einlagen."));
  // A review without bookings still gives the three totals, as 0.0 and not as null.
  EXPECT_EQ(records::write_value(*preparation.find("totals")),
            R"({"expensesEur":0.0,"incomeEur":0.0,"surplusEur":0.0})");

  std::vector<PackageEntry> shifted = built(year_review("2025-07-01", "2026-06-30"));
  records::Value from_july = json_at(shifted, "elster/anlage-euer-2025-vorbereitung.json");
  EXPECT_EQ(records::write_value(*from_july.find("fiscalYear")),
            R"({"from":"2025-07-01","to":"2026-06-30"})");
  EXPECT_EQ(from_july.find("taxYear")->as_string(), "2025");
  EXPECT_TRUE(
      from_july.find("notice")->as_string().ends_with(" Die Kennzahlen folgen dem Vordruck Anlage EÜR 2026; "
                                                      "hier gilt der Vordruck Anlage EÜR 2025 – bitte beim "
                                                      "Übertragen abgleichen."));
}

// The figures are derived in cents: 11900 - 5050 gives a surplus of 68.5 euros, and 1900 - 806
// gives a VAT balance of 10.94. The object is written with sorted members, so the expected text
// does not depend on the order in which euer_figures sets them.
TEST(PackageEntries, euer_figures_give_each_line_its_amount_and_sources) {
  EuerMapping mapping;
  mapping.incomeGrossCents = 11900;
  mapping.expenseGrossCents = 5050;
  mapping.outputVatCents = 1900;
  mapping.inputVatCents = 806;
  mapping.lines["Kz 112 – Umsatzerlöse"] = {10000, {records::Object{{"receiptId", "r-1"}}}};
  EXPECT_EQ(
      records::write_value_sorted(records::Value(euer_figures(mapping))),
      R"({"fields":[{"amountEur":100.0,"field":"Kz 112 – Umsatzerlöse","sources":[{"receiptId":"r-1"}]}],)"
      R"("totals":{"expensesEur":50.5,"incomeEur":119.0,"surplusEur":68.5},)"
      R"("vat":{"balanceEur":10.94,"collectedEur":19.0,"deductibleEur":8.06}})");
}

// One balance with default values is enough to bring the file in, even though the review has no
// margin sale.
TEST(PackageEntries, margin_records_only_with_margin_sales_or_open_purchases) {
  PeriodReview review = quarter_review();
  EXPECT_EQ(
      std::ranges::count_if(built(review), [](const auto& e) { return e.path.starts_with("ust/diff"); }), 0);
  review.marginBalances.push_back({});
  EXPECT_EQ(entry_at(built(review), "ust/differenzbesteuerung-2026-Q1.csv").kind, "margin-records");
}

// The description is the same kind of entry as the data files, so it is read out of a built
// package here.
TEST(PackageEntries, format_description_has_its_version_and_headings) {
  const std::string text = entry_at(built(quarter_review()), "FORMATBESCHREIBUNG.txt").bytes;
  EXPECT_TRUE(text.starts_with("Moraven Buchhaltungspaket, Format 15\n\n"));
  EXPECT_NE(text.find("\"Mahnkosten und Verzugszinsen (nicht steuerbar)\""), std::string::npos);
  // A brace left in the text would be a placeholder that was not filled.
  EXPECT_EQ(text.find('{'), std::string::npos);
  for (std::string_view heading :
       {"1. Inhalt und Zeitraum", "2. Umsatzsteuer-Voranmeldung (ust/)",
        "3. Zusammenfassende Meldung (ust/zusammenfassende-meldung-<zeitraum>.csv)",
        "4. Anlage-EÜR-Vorbereitung (elster/, nur im Jahrespaket)", "5. DATEV-Buchungsstapel (datev/)",
        "6. Einzelne Fälle", "7. Grenzen"}) {
    // The line breaks on both sides make sure that the heading stands on a line of its own and is
    // not just quoted within a sentence.
    EXPECT_NE(text.find("\n" + std::string(heading) + "\n"), std::string::npos) << heading;
  }
}

// The rows are inserted out of order, and e-c happened after e-b but has the lower revision. The
// expected order e-a, e-c, e-b therefore shows that revision comes first and event id second, and
// that neither time nor insertion order decides. Receipt r-3 is not asked for, so e-d must be
// missing.
TEST(PackageEntries, receipt_event_lines_of_the_package_receipts_by_revision_and_event_id) {
  auto connection = database::Connection::open_in_memory();
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection
                  ->execute(R"(CREATE TABLE sync_events (event_id TEXT PRIMARY KEY,
    receipt_id TEXT NOT NULL, revision INTEGER NOT NULL, occurred_at TEXT NOT NULL, device_id TEXT NOT NULL,
    kind TEXT NOT NULL, payload_json TEXT, exported_at TEXT, format_version INTEGER NOT NULL,
    parent_event_ids_json TEXT NOT NULL, deletion_json TEXT, person TEXT);
    INSERT INTO sync_events VALUES
      ('e-b', 'r-1', 2, '2026-01-02T10:00:00Z', 'd-1', 'update', '{"b":1}', NULL, 3, '["e-a"]', NULL, NULL),
      ('e-a', 'r-1', 1, '2026-01-01T10:00:00Z', 'd-1', 'create', '{"a":1}', NULL, 3, '[]', NULL, NULL),
      ('e-c', 'r-2', 1, '2026-01-03T10:00:00Z', 'd-2', 'delete', NULL, NULL, 3, '[]', '{"reason":"x"}', NULL),
      ('e-d', 'r-3', 1, '2026-01-04T10:00:00Z', 'd-2', 'create', '{}', NULL, 3, '[]', NULL, NULL);)")
                  .has_value());

  // The third id contains a quote and SQL text. It has to be compared as a plain value and match
  // nothing; as part of the statement it would change the condition and could let e-d in.
  const std::vector<std::string> ids = {"r-1", "r-2", "r-' OR 1=1 --"};
  auto lines = receipt_event_lines(*connection, ids);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  EXPECT_EQ(
      *lines,
      (std::vector<std::string>{
          R"({"eventId":"e-a","receiptId":"r-1","revision":1,"occurredAt":"2026-01-01T10:00:00Z",)"
          R"("deviceId":"d-1","kind":"create","payload":{"a":1},"formatVersion":3,"parents":[],"deletion":null})",
          R"({"eventId":"e-c","receiptId":"r-2","revision":1,"occurredAt":"2026-01-03T10:00:00Z",)"
          R"("deviceId":"d-2","kind":"delete","payload":null,"formatVersion":3,"parents":[],)"
          R"("deletion":{"reason":"x"}})",
          R"({"eventId":"e-b","receiptId":"r-1","revision":2,"occurredAt":"2026-01-02T10:00:00Z",)"
          R"("deviceId":"d-1","kind":"update","payload":{"b":1},"formatVersion":3,"parents":["e-a"],)"
          R"("deletion":null})"}));
  // The fallback list differs from the expected empty one, so a failed query cannot pass as "no
  // events".
  EXPECT_EQ(receipt_event_lines(*connection, {}).value_or(std::vector<std::string>{"failed"}),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace moraven::accounting
