/*
 * Runs the CSV export through the `export_csv` command, as the application would call it, against
 * a temporary workspace. Receipts are stored directly in the database, the save dialog is replaced
 * by a preset target, and the written file is read back as records. The first record is the
 * header, so expected record counts are one higher than the number of receipts.
 */
#include "exports/receipts_csv.hpp"

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/file_access.hpp"
#include "exports/test_support.hpp"
#include "records/json.hpp"

namespace moraven::exports {
// Declared here, outside the unnamed namespace, so that it refers to the function the exports
// module defines; inside, it would be a different function local to this file.
void register_commands(app::CommandRegistry& registry);

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The workspace is declared before the application and is therefore destroyed after it, and the
// destructor shuts the application down while all members still exist.
class ReceiptsCsv : public ::testing::Test {
 protected:
  ReceiptsCsv() {
    register_commands(app.commands());
    app.states().put(ws.shared());
    app.states().put(access);
  }
  ~ReceiptsCsv() override { app.shutdown(); }

  // `filter` is raw JSON spliced in before the closing brace, so it must begin with a comma, or be
  // left out for an export of everything.
  records::Value exported(const std::string& filter = "") {
    const fs::path target = out.path() / "export.csv";
    // Stands in for the user's choice in the save dialog; without it the command sees a cancelled
    // dialog.
    access->set_save_target(target);
    const auto reply = app::invoke_command(app, "export_csv", R"({"fileName":"moraven-export.csv")" + filter + "}");
    EXPECT_TRUE(reply.ok()) << reply.text();
    EXPECT_EQ(reply.text(), R"({"location":)" + records::write_json(target.string()) + R"(,"shared":false})");
    EXPECT_TRUE(slurp(target).starts_with("\xEF\xBB\xBF" "Typ;Geschäftspartner;"));
    return records::parse_json(csv_records_json(target)).value();
  }
  // The lock is released when this returns, so the export that follows can take it.
  void store(const records::Receipt& receipt) {
    auto guard = ws.storage().lock_workspace_connection().value();
    ASSERT_TRUE(receipts::write_receipt_row(guard.connection(), receipt, std::nullopt));
  }

  testing::TempWorkspace ws;
  testing::TempDir out;
  app::Application app;
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();
};

// Pins the count and the first, 25th and last column, which catches a column inserted or dropped
// in the header.
TEST_F(ReceiptsCsv, an_empty_workspace_gives_the_header_of_32_columns_only) {
  const auto records = exported();
  ASSERT_EQ(records.as_array().size(), 1u);
  const auto& header = records.as_array()[0].as_array();
  ASSERT_EQ(header.size(), 32u);
  EXPECT_EQ(header[0].as_string(), "Typ");
  EXPECT_EQ(header[24].as_string(), "Mahnkosten und Verzugszinsen EUR");
  EXPECT_EQ(header[31].as_string(), "Frühstück brutto");
}

// Each value set here exercises a different rule: a leading "=" gets an apostrophe, a line break
// and a semicolon survive inside one cell, and a missing VAT rate is blank although the VAT amount
// beside it still reads "19,00".
TEST_F(ReceiptsCsv, cells_read_back_with_quotes_breaks_guarded_formulas_and_decimal_commas) {
  records::Receipt r = receipts::testing_support::sample_expense();
  r.vendor = "=HYPERLINK(1)";
  r.notes = "erste Zeile\nzweite; Zeile";
  r.giftRecipients = std::vector<std::string>{"Anna", "Ben"};
  r.vatRate.reset();
  r.netAmount = 1234.5;
  r.recurring = true;
  r.privatePercent = 30;
  store(r);
  const auto records = exported();
  ASSERT_EQ(records.as_array().size(), 2u);
  const auto& row = records.as_array()[1].as_array();
  ASSERT_EQ(row.size(), 32u);
  EXPECT_EQ(row[0].as_string(), "Ausgabe");
  EXPECT_EQ(row[1].as_string(), "'=HYPERLINK(1)");
  EXPECT_EQ(row[6].as_string(), "1234,50");
  EXPECT_EQ(row[7].as_string(), "");
  EXPECT_EQ(row[8].as_string(), "19,00");
  EXPECT_EQ(row[10].as_string(), "Regelbesteuerung");
  EXPECT_EQ(row[15].as_string(), "erste Zeile\nzweite; Zeile");
  EXPECT_EQ(row[18].as_string(), r.id);
  EXPECT_EQ(row[20].as_string(), "Offen");
  EXPECT_EQ(row[22].as_string(), "30");
  EXPECT_EQ(row[23].as_string(), "Anna; Ben");
  EXPECT_EQ(row[24].as_string(), "");
  EXPECT_EQ(row[25].as_string(), "ja");
}

// With a page size of 1, "Beta" gives the header and one receipt, and "Gamma" the header alone.
// Page 5 would be empty in the list, yet without a search both receipts are exported, so 3
// records.
TEST_F(ReceiptsCsv, a_filter_keeps_only_what_the_list_selects_whatever_its_page_says) {
  records::Receipt first = receipts::testing_support::sample_expense();
  first.vendor = "Alpha Büro";
  store(first);
  records::Receipt second = receipts::testing_support::sample_expense();
  second.vendor = "Beta Software";
  store(second);
  EXPECT_EQ(exported(R"(,"filter":{"page":0,"pageSize":1,"search":"Beta"})").as_array().size(), 2u);
  EXPECT_EQ(exported(R"(,"filter":{"page":0,"pageSize":1,"search":"Gamma"})").as_array().size(), 1u);
  EXPECT_EQ(exported(R"(,"filter":{"page":5,"pageSize":1})").as_array().size(), 3u);
}

TEST_F(ReceiptsCsv, a_cancelled_dialog_answers_null_and_a_target_inside_the_filing_is_refused) {
  const auto cancelled = app::invoke_command(app, "export_csv", R"({"fileName":"x.csv"})");
  EXPECT_EQ(cancelled.text(), "null");
  // A target below the workspace root must be refused before anything is written, hence the check
  // that no file was left behind.
  access->set_save_target(ws.root() / "Belege" / "x.csv");
  const auto refused = app::invoke_command(app, "export_csv", R"({"fileName":"x.csv"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(fs::exists(ws.root() / "Belege" / "x.csv"));
}

}  // namespace
}  // namespace moraven::exports
