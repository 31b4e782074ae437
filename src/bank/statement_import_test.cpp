/*
 * Runs statement files through the import and inspect commands and compares the JSON replies word
 * for word. The fixture provides one account, and the CSV and camt.053 samples describe the same
 * incoming payment, so the tests can follow a line through repeated import, grouping and refusal.
 * Counts of bank events before and after show whether a command wrote anything. The last test
 * calls statement_line_id directly, without a workspace.
 */
#include "bank/statement_import.hpp"

#include "bank/test_support.hpp"
#include "i18n/translate.hpp"

namespace moraven::bank {
namespace {

using testing_support::BankCommandWorkspace;

constexpr std::string_view kIban = "DE89370400440532013000";

// A bank's CSV export: two identical card payments on one day and an incoming invoice payment.
constexpr std::string_view kCsv =
    "Buchungstag;Valutadatum;Buchungstext;Verwendungszweck;Beguenstigter/Zahlungspflichtiger;Kontonummer/IBAN;"
    "Betrag;Waehrung\r\n"
    "03.03.2025;03.03.2025;KARTENZAHLUNG;Kaffee;Cafe Am Markt;;-3,50;EUR\r\n"
    "03.03.2025;03.03.2025;KARTENZAHLUNG;Kaffee;Cafe Am Markt;;-3,50;EUR\r\n"
    "04.03.2025;04.03.2025;GUTSCHRIFT;RE 2025-0042;Kunde AG;DE02120300000000202051;1.190,00;EUR\r\n"
    "20.12.2024;20.12.2024;LASTSCHRIFT;Alt;Vorher;;-1,00;EUR\r\n";

// The same incoming payment as a camt.053 statement with its closing balance.
std::string camt(std::string_view iban) {
  // The closing balance fits the CSV: 1190.00 less two payments of 3.50 is 1183.00. Name and
  // purpose are written differently from the CSV row, so the two lines can't be matched by equal
  // text alone.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.08\"><BkToCstmrStmt>"
      "<GrpHdr><MsgId>M</MsgId></GrpHdr><Stmt><Id>1</Id><Acct><Id><IBAN>{}</IBAN></Id></Acct>"
      "<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"EUR\">1183.00</Amt>"
      "<CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2025-03-04</Dt></Dt></Bal>"
      "<Ntry><Amt Ccy=\"EUR\">1190.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts>"
      "<BookgDt><Dt>2025-03-04</Dt></BookgDt><NtryDtls><TxDtls><RltdPties><Dbtr><Pty><Nm>KUNDE AG</Nm></Pty>"
      "</Dbtr></RltdPties><RmtInf><Ustrd>Rechnung 2025-0042</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>"
      "</Stmt></BkToCstmrStmt></Document>",
      iban);
}

class StatementImport : public BankCommandWorkspace {
 protected:
  // Starts the account at zero on the eve of 2025-01-01, which puts the December row of the CSV
  // before the start.
  StatementImport() {
    giro = account(fmt::format(R"({{"name":"Giro","iban":"{}","startDate":"2025-01-01",)"
                               R"("statedBalance":{{"date":"2024-12-31","cents":0}}}})",
                               kIban));
  }

  // The extension in the name matters, since the import command refuses a file ending in .txt.
  std::string file(std::string_view name, std::string_view content) {
    const auto path = picked / std::string(name);
    receipts::testing_support::write_bytes(path, content);
    return path.string();
  }

  // The path goes through write_json, which supplies its quotes and escapes; the account id is
  // quoted in the format string.
  app::Reply import(const std::string& path, const std::string& account_id) {
    return call("import_bank_file", fmt::format(R"({{"path":{},"accountId":"{}"}})", records::write_json(path),
                                                account_id));
  }

  std::string giro;
};

// Of four rows the December one lies before the start and three are added, both coffees among
// them. The second run finds those three known.
TEST_F(StatementImport, a_file_imported_twice_adds_its_lines_once_and_keeps_identical_ones_apart) {
  const std::string path = file("umsaetze.CSV", kCsv);
  EXPECT_EQ(import(path, giro).text(),
            R"({"added":3,"known":0,"beforeStart":1,"skippedPending":0,"skippedForeign":0})");
  const auto events = bank_events();
  EXPECT_EQ(import(path, giro).text(),
            R"({"added":0,"known":3,"beforeStart":1,"skippedPending":0,"skippedForeign":0})");
  // A run that brings nothing new must not append an empty event either.
  EXPECT_EQ(bank_events(), events);
}

TEST_F(StatementImport, the_same_booking_from_camt_is_grouped_with_the_csv_line_which_keeps_its_decision) {
  ok(import(file("umsaetze.csv", kCsv), giro));
  const auto page = ok(call("bank_lines", R"({"request":{"page":0,"pageSize":50,"search":"2025-0042"}})"));
  ASSERT_EQ(page.find("items")->as_array().size(), 1u);
  const std::string id = page.find("items")->as_array()[0].find("id")->as_string();
  // Decided before the second file arrives, so that grouping has a decision it could lose.
  ASSERT_TRUE(decide(id, R"({"state":"ignored"})").ok());

  // The camt line gets an id of its own, but it is grouped under the CSV line and therefore
  // reported as known, not added.
  EXPECT_EQ(import(file("auszug.xml", camt(kIban)), giro).text(),
            R"({"added":0,"known":1,"beforeStart":0,"skippedPending":0,"skippedForeign":0})");
  const auto after = line(id);
  EXPECT_EQ(after.find("duplicates")->as_unsigned(), 1u);
  EXPECT_EQ(after.find("state")->as_string(), "ignored");
  // Importing the CSV again after the grouping must not reopen the line.
  ok(import(file("umsaetze2.csv", kCsv), giro));
  EXPECT_EQ(line(id).find("state")->as_string(), "ignored");

  // From zero, two payments of 350 and one receipt of 119000 cents give 118300, the closing
  // balance in the camt file, hence no gap. Counting the receipt from both files would give
  // 237300.
  const auto overview = ok(call("bank_overview", "{}"));
  EXPECT_EQ(records::write_value(*overview.find("accounts")->as_array()[0].find("balances")),
            R"({"balance":{"cents":118300,"date":"2025-03-04"},"completeUntil":"2025-03-04","gap":null})");
}

TEST_F(StatementImport, a_file_of_another_account_or_a_closed_account_is_refused) {
  EXPECT_EQ(import(file("fremd.xml", camt("GB82WEST12345698765432")), giro).text(),
            i18n::translate("core-receipts.bankFileOtherAccount", {{"name", "Giro"}}));
  // Saving under the existing id closes the same account instead of creating a second one.
  ok(call("save_bank_account", fmt::format(R"({{"account":{{"id":"{}","name":"Giro","iban":"{}",)"
                                           R"("startDate":"2025-01-01","statedBalance":{{"date":"2024-12-31",)"
                                           R"("cents":0}},"closed":true}}}})",
                                           giro, kIban)));
  EXPECT_EQ(import(file("a.csv", kCsv), giro).text(), i18n::translate("core-receipts.bankAccountClosed"));
  // The account is still closed here, yet the reply is about the file type, so that check comes
  // first.
  EXPECT_EQ(import(file("a.txt", kCsv), giro).text(), i18n::translate("core-storage.unsupportedStatementFile"));
}

TEST_F(StatementImport, inspecting_a_file_names_its_account_and_writes_nothing) {
  const auto events = bank_events();
  EXPECT_EQ(call("inspect_bank_file", fmt::format(R"({{"path":{}}})", records::write_json(file("a.xml", camt(kIban)))))
                .text(),
            fmt::format(R"({{"accountIban":"{}","accountId":"{}","lines":1,"firstDate":"2025-03-04",)"
                        R"("lastDate":"2025-03-04","skippedPending":0,"skippedForeign":0}})",
                        kIban, giro));
  // The CSV names no IBAN, so no account is found. All four rows are counted, the December one
  // too, since a preview has no start date to apply; that row stands last in the file but supplies
  // the first date.
  EXPECT_EQ(call("inspect_bank_file", fmt::format(R"({{"path":{}}})", records::write_json(file("a.csv", kCsv)))).text(),
            R"({"accountIban":null,"accountId":null,"lines":4,"firstDate":"2024-12-20","lastDate":"2025-03-04",)"
            R"("skippedPending":0,"skippedForeign":0})");
  EXPECT_EQ(bank_events(), events);
}

// Upper and lower case and the exclamation mark don't change the id, while another occurrence or
// another family does.
TEST(StatementLineIds, follow_account_family_texts_and_occurrence) {
  const std::string a = statement_line_id("acc", "csv", "2025-03-03", -350, "Cafe Am Markt", "Kaffee", 0);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a, statement_line_id("acc", "csv", "2025-03-03", -350, "CAFE am markt!", "kaffee", 0));
  EXPECT_NE(a, statement_line_id("acc", "csv", "2025-03-03", -350, "Cafe Am Markt", "Kaffee", 1));
  EXPECT_NE(a, statement_line_id("acc", "camt", "2025-03-03", -350, "Cafe Am Markt", "Kaffee", 0));
}

}  // namespace
}  // namespace moraven::bank
