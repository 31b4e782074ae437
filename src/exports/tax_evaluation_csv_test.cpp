/*
 * Runs the export_tax_csv command against a temporary workspace and checks the written CSV through
 * Python's csv module, so quoting and separators are judged by a second implementation. A test
 * first stores its receipts, then calls `exported`, which sets the save target, invokes the
 * command and reads the file back as records. `summary` and `table` then take those records apart
 * into the labelled figures at the top and the receipt rows below. The fixture and the application
 * share one file access object, and that is how a test chooses the target or a cancelled dialog.
 */
#include "exports/tax_evaluation_csv.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "exports/test_support.hpp"
#include "records/json.hpp"

namespace moraven::exports {
// Declared outside the unnamed namespace so that it refers to the exports module's own function
// with external linkage.
void register_commands(app::CommandRegistry& registry);

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::vector<std::vector<std::string>> texts_of(const records::Value& records) {
  std::vector<std::vector<std::string>> out;
  for (const auto& record : records.as_array()) {
    out.emplace_back();
    for (const auto& field : record.as_array()) out.back().push_back(field.as_string());
  }
  return out;
}

class TaxEvaluationCsv : public ::testing::Test {
 protected:
  TaxEvaluationCsv() {
    register_commands(app.commands());
    app.states().put(ws.shared());
    app.states().put(access);
    store_profile(ws.storage());
  }
  // Runs before any member is destroyed, so the application stops while the workspace and the
  // output directory still exist.
  ~TaxEvaluationCsv() override { app.shutdown(); }

  std::vector<std::vector<std::string>> exported(const std::string& year) {
    const fs::path target = out.path() / ("steuer-" + year + ".csv");
    access->set_save_target(target);
    const auto reply = app::invoke_command(
        app, "export_tax_csv", R"({"year":")" + year + R"(","fileName":"moraven-steuerauswertung.csv"})");
    EXPECT_TRUE(reply.ok()) << reply.text();
    // Checked on the raw bytes because the Python reader below takes the byte-order mark off.
    EXPECT_TRUE(slurp(target).starts_with("\xEF\xBB\xBF" "Moraven Steuerauswertung nach Zahlungsdatum"));
    return texts_of(records::parse_json(csv_records_json(target)).value());
  }
  // The value beside a summary label, or "absent".
  static std::string summary(const std::vector<std::vector<std::string>>& records, std::string_view label) {
    // Only two-field records are summary lines; a table row has 20 fields. "absent" keeps a
    // missing label apart from a figure of "0,00".
    for (const auto& record : records)
      if (record.size() == 2 && record[0] == label) return record[1];
    return "absent";
  }
  // The table rows, after the header.
  static std::vector<std::vector<std::string>> table(const std::vector<std::vector<std::string>>& records) {
    // The records must contain the header, known by "Typ" in its first field; what follows it is
    // receipt rows.
    const auto header = std::ranges::find_if(records, [](const auto& r) { return !r.empty() && r[0] == "Typ"; });
    return {header + 1, records.end()};
  }

  testing::TempWorkspace ws;
  testing::TempDir out;
  app::Application app;
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();
};

TEST_F(TaxEvaluationCsv, an_empty_year_has_the_title_fourteen_zero_lines_the_profit_an_empty_record_and_the_header) {
  const auto records = exported("2025");
  // 1 title + 14 zero lines + 1 profit + 1 empty record + 1 header = 18, so the zero lines sit at
  // indices 1 to 14.
  ASSERT_EQ(records.size(), 18u);
  EXPECT_EQ(records[0].size(), 2u);
  EXPECT_EQ(records[1], (std::vector<std::string>{"Einnahmen brutto", "0,00"}));
  EXPECT_EQ(records[14], (std::vector<std::string>{"Restbuchwerte ausgeschiedener Anlagegüter (EÜR Kz 135)", "0,00"}));
  EXPECT_EQ(records[15], (std::vector<std::string>{"Vorläufiger Gewinn", "0,00"}));
  // Python reads a blank line as a record without fields; one empty text means the line holds a
  // quoted empty field.
  EXPECT_EQ(records[16], (std::vector<std::string>{""}));
  ASSERT_EQ(records[17].size(), 20u);
  EXPECT_EQ(records[17][19], "Privatanteil %");
}

TEST_F(TaxEvaluationCsv, a_december_cost_paid_in_january_counts_for_the_euer_in_one_year_and_for_vat_in_the_next) {
  records::Receipt rent = receipts::testing_support::sample_expense();
  // A leading "=" would make a spreadsheet take the name as a formula, so the export is expected
  // to put an apostrophe before it.
  rent.vendor = "=Vermieter";
  rent.invoiceDate = "2025-12-01";
  rent.serviceDate = "2025-12-01";
  rent.dueDate = "2025-12-30";
  // The ten-day rule needs a recurring payment: due on 30 December and paid on 5 January, both
  // close to the turn of the year, it counts for 2025 in the EÜR.
  rent.recurring = true;
  rent.status = "Abgelegt";
  store_paid(ws, rent, "2026-01-05");

  const auto old_year = exported("2025");
  ASSERT_EQ(table(old_year).size(), 1u);
  EXPECT_EQ(table(old_year)[0][0], "Ausgabe (EÜR 2025)");
  EXPECT_EQ(table(old_year)[0][1], "'=Vermieter");
  EXPECT_EQ(table(old_year)[0][9], "19,00");
  EXPECT_EQ(table(old_year)[0][15], "119,00");
  // The row counts 119,00 gross in 2025 although its 19,00 of VAT belongs to 2026. The correction
  // adds 19,00 here and takes it off in the next year, so the two cancel out.
  EXPECT_EQ(summary(old_year, "Gewinnkorrektur: Umsatzsteuer nach § 11 EStG verschobener Zahlungen"), "19,00");

  const auto new_year = exported("2026");
  ASSERT_EQ(table(new_year).size(), 1u);
  EXPECT_EQ(table(new_year)[0][0], "Ausgabe (nur Steuer 2026)");
  // The EÜR amount stays empty because the cost already counted in 2025; the next column still
  // carries the net 119 - 19 = 100 for VAT.
  EXPECT_EQ(table(new_year)[0][15], "");
  EXPECT_EQ(table(new_year)[0][16], "100,00");
  EXPECT_EQ(summary(new_year, "Gewinnkorrektur: Umsatzsteuer nach § 11 EStG verschobener Zahlungen"), "-19,00");
}

TEST_F(TaxEvaluationCsv, a_receipt_with_two_rates_gives_two_rows_that_add_up_and_notes_keep_their_break) {
  records::Receipt bill = receipts::testing_support::sample_expense();
  bill.invoiceDate = "2025-03-01";
  bill.status = "Abgelegt";
  // The totals must match the splits below: 100 + 100 = 200 net, 19 + 7 = 26 VAT, 226 gross.
  bill.netAmount = 200;
  bill.vatAmount = 26;
  bill.deductibleVatAmount = 26;
  bill.grossAmount = 226;
  bill.vatSplits = std::vector<records::VatSplit>{{.rate = 19, .netAmount = 100, .vatAmount = 19},
                                                  {.rate = 7, .netAmount = 100, .vatAmount = 7}};
  // The line break and the semicolon both have a meaning in CSV; unquoted, they would split the
  // record and change the row count.
  bill.notes = "Zeile 1\nZeile; 2";
  store_paid(ws, bill, "2025-03-05");
  const auto rows = table(exported("2025"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "Ausgabe");
  EXPECT_EQ(rows[0][9], "19,00");
  EXPECT_EQ(rows[1][9], "7,00");
  EXPECT_EQ(rows[0][8], "100,00");
  EXPECT_EQ(rows[1][8], "100,00");
  EXPECT_EQ(rows[0][10], "19,00");
  EXPECT_EQ(rows[1][10], "7,00");
  EXPECT_EQ(rows[0][14], "Zeile 1\nZeile; 2");
}

TEST_F(TaxEvaluationCsv, a_key_that_names_no_fiscal_year_is_refused_and_a_cancelled_dialog_writes_nothing) {
  // With a target set, an export that wrongly went ahead would leave a file for the check below to
  // find.
  access->set_save_target(out.path() / "x.csv");
  const auto refused = app::invoke_command(app, "export_tax_csv", R"({"year":"2025-Q1","fileName":"x.csv"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-storage.reportYearInvalid"));
  EXPECT_FALSE(fs::exists(out.path() / "x.csv"));
  access->set_save_target(std::nullopt);
  EXPECT_EQ(app::invoke_command(app, "export_tax_csv", R"({"year":"2025","fileName":"x.csv"})").text(), "null");
}

}  // namespace
}  // namespace moraven::exports
