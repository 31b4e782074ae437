/*
 * Runs parse_csv_statement on small exports written as string literals and compares the resulting
 * ParsedStatement, or the text of the refusal. Tests of readable input go through read(), tests of
 * refused input through refusal(), so each helper reports an unexpected outcome by itself.
 * Expected values are in the parser's output form: ISO dates, whole cents with a sign, UTF-8 text.
 * Expected refusals are built with the same translation keys and row numbers, so a change of
 * wording does not break them.
 */
#include "statement_files/csv_statement.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::statement_files {
namespace {

// After a refusal this records the failure and returns an empty statement, so the test goes on.
// Tests that index into lines therefore assert the number of lines first.
ParsedStatement read(std::string_view text) {
  auto statement = parse_csv_statement(text);
  EXPECT_TRUE(statement) << (statement ? "" : statement.error());
  return statement ? std::move(*statement) : ParsedStatement{};
}

// The error is read only when there is one; an accepted text is reported here and gives an empty
// string.
std::string refusal(std::string_view text) {
  auto statement = parse_csv_statement(text);
  EXPECT_FALSE(statement);
  return statement ? std::string() : statement.error();
}

// Comparing this vector checks the number, the order and the sign of the lines in one step.
std::vector<std::int64_t> amounts(const ParsedStatement& s) {
  std::vector<std::int64_t> out;
  for (const auto& line : s.lines) out.push_back(line.amountCents);
  return out;
}

// A savings bank's export: Windows-1252, every cell quoted, two-digit years,
// the booking state in an "Info" column.
constexpr std::string_view kSavingsBank =
    "\"Auftragskonto\";\"Buchungstag\";\"Valutadatum\";\"Buchungstext\";\"Verwendungszweck\";"
    "\"Beguenstigter/Zahlungspflichtiger\";\"Kontonummer/IBAN\";\"BIC "
    "(SWIFT-Code)\";\"Betrag\";\"Waehrung\";\"Info\"\r\n"
    "\"DE89370400440532013000\";\"30.12.24\";\"30.12.24\";\"GUTSCHR. UEBERWEISUNG\";\"RE 2024-017 "
    "\xC4nderung\";"
    "\"M\xFCller & S\xF6hne GmbH\";\"DE02120300000000202051\";\"BYLADEM1001\";\"1.190,00\";\"EUR\";\"Umsatz "
    "gebucht\"\r\n"
    "\"DE89370400440532013000\";\"02.01.25\";\"02.01.25\";\"FOLGELASTSCHRIFT\";\"Miete Januar\";"
    "\"Hausverwaltung \"\"Am "
    "Park\"\"\";\"DE44500105175407324931\";\"INGDDEFFXXX\";\"-850,00\";\"EUR\";\"Umsatz gebucht\"\r\n"
    "\"DE89370400440532013000\";\"03.01.25\";\"03.01.25\";\"KARTENZAHLUNG\";\"Tankstelle\";"
    "\"\";\"\";\"\";\"-61,20\";\"EUR\";\"Umsatz vorgemerkt\"\r\n";

// The bytes for the umlauts are not valid UTF-8, so the expected names come out only if the text
// is read as Windows-1252. Of the three rows the last is "vorgemerkt": it is counted as pending
// and gives no line.
TEST(CsvStatement, reads_a_savings_bank_export_in_windows_1252) {
  const ParsedStatement s = read(kSavingsBank);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_FALSE(s.from_camt);
  EXPECT_EQ(s.account_iban, "DE89370400440532013000");
  EXPECT_EQ(s.skipped_pending, 1u);
  const StatementLine& first = s.lines[0];
  EXPECT_EQ(first.date, "2024-12-30");
  // In "1.190,00" the dot groups thousands and the comma starts the decimals, which makes 119000
  // cents.
  EXPECT_EQ(first.amountCents, 119000);
  EXPECT_EQ(first.counterparty, "Müller & Söhne GmbH");
  // Buchungstext and Verwendungszweck are joined with a space, in this order.
  EXPECT_EQ(first.purpose, "GUTSCHR. UEBERWEISUNG RE 2024-017 Änderung");
  EXPECT_EQ(first.counterpartyIban, "DE02120300000000202051");
  // A doubled quote inside a quoted cell stands for one quote character.
  EXPECT_EQ(s.lines[1].counterparty, "Hausverwaltung \"Am Park\"");
  EXPECT_EQ(s.lines[1].amountCents, -85000);
}

// The umlaut also stands in a column name, so finding the columns is tested in both encodings, not
// just the cell text.
TEST(CsvStatement, reads_the_same_export_in_utf8) {
  const std::string utf8 =
      "Auftragskonto;Buchungstag;Betrag;Begünstigter/Zahlungspflichtiger;Verwendungszweck\n"
      "DE89370400440532013000;30.12.2024;1.190,00;Müller & Söhne GmbH;Rechnung\n";
  // A hex escape in C++ takes in all hex digits that follow it. The letters n, l and h end it
  // here; a digit or a letter from a to f would need the literal to be split.
  const std::string cp1252 =
      "Auftragskonto;Buchungstag;Betrag;Beg\xFCnstigter/Zahlungspflichtiger;Verwendungszweck\n"
      "DE89370400440532013000;30.12.2024;1.190,00;M\xFCller & S\xF6hne GmbH;Rechnung\n";
  const ParsedStatement a = read(utf8);
  const ParsedStatement b = read(cp1252);
  ASSERT_EQ(a.lines.size(), 1u);
  EXPECT_EQ(a.lines, b.lines);
  // Equal lines alone would not show that the text is right, as both readings could be wrong in
  // the same way.
  EXPECT_EQ(a.lines[0].counterparty, "Müller & Söhne GmbH");
}

// A direct bank's export: title rows before the table, payer and payee in
// columns of their own, a status column.
constexpr std::string_view kDirectBank =
    "\"Girokonto\";\"DE02 1203 0000 0000 2020 51\"\n"
    "\"Zeitraum:\";\"01.01.2025 - 31.01.2025\"\n"
    "\"Kontostand vom 31.01.2025:\";\"1.234,56 €\"\n"
    "\"\"\n"
    "\"Buchungsdatum\";\"Wertstellung\";\"Status\";\"Zahlungspflichtige*r\";\"Zahlungsempfänger*in\";"
    "\"Verwendungszweck\";\"Umsatztyp\";\"IBAN\";\"Betrag "
    "(€)\";\"Gläubiger-ID\";\"Mandatsreferenz\";\"Kundenreferenz\"\n"
    "\"15.01.25\";\"15.01.25\";\"Gebucht\";\"Erika Mustermann\";\"Max Beispiel\";\"Honorar\nDezember\";"
    "\"Eingang\";\"DE44500105175407324931\";\"2.500\";\"\";\"\";\"\"\n"
    "\"16.01.25\";\"16.01.25\";\"Gebucht\";\"Max Beispiel\";\"Stadtwerke\";\"Strom\";\"Ausgang\";"
    "\"\";\"-1.234,56\";\"\";\"\";\"KREF-1\"\n"
    "\"17.01.25\";\"17.01.25\";\"Vorgemerkt\";\"Max Beispiel\";\"Bäckerei\";\"Brot\";\"Ausgang\";"
    "\"\";\"-3,10\";\"\";\"\";\"\"\n";

// The account comes from the first title row and loses its spaces. The IBAN in the first booking
// differs from it without a refusal, because that column belongs to the other party.
TEST(CsvStatement, finds_the_header_below_title_rows_and_the_account_above_it) {
  std::string text = "\xEF\xBB\xBF";
  text += kDirectBank;
  // The byte-order mark is three bytes long and the parser expects text without it, so the
  // caller's part is played here by cutting it off.
  const ParsedStatement s = read(std::string_view(text).substr(3));
  EXPECT_EQ(s.account_iban, "DE02120300000000202051");
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.skipped_pending, 1u);
  // "2.500" has no comma, and its dot counts as a thousands separator: 2500 euros, not two and a
  // half.
  EXPECT_EQ(s.lines[0].amountCents, 250000);
  EXPECT_EQ(s.lines[0].counterparty, "Erika Mustermann");  // the payer of money received
  // The line break inside the quoted cell becomes a space.
  EXPECT_EQ(s.lines[0].purpose, "Honorar Dezember");
  EXPECT_EQ(s.lines[1].amountCents, -123456);
  EXPECT_EQ(s.lines[1].counterparty, "Stadtwerke");  // the payee of money paid
  // The customer reference has a column of its own and is added to the purpose.
  EXPECT_EQ(s.lines[1].purpose, "Strom KREF-1");
}

TEST(CsvStatement, reads_the_column_names_of_other_banks) {
  struct Case {
    std::string_view name;
    std::string_view text;
    // The cases fill this by position, so adding or moving a member of StatementLine means
    // changing them too.
    StatementLine line;
  };
  const Case cases[] = {
      {"balance beside the amount, a currency for each",
       "Umsatzanzeige;Datei erstellt am: 01.02.2025\nIBAN;DE89 3704 0044 0532 0130 00\n\n"
       "Buchung;Valuta;Auftraggeber/Empfänger;Buchungstext;Verwendungszweck;Saldo;Währung;Betrag;Währung\n"
       "31.01.2025;31.01.2025;Erika Mustermann;Gutschrift;Honorar;5.000,00;EUR;1.500,00;EUR\n",
       {"2025-01-31", "Erika Mustermann", "Gutschrift Honorar", 150000, std::nullopt, std::nullopt}},
      {"amount in euros, open rows",
       "\"Umsätze Girokonto\";\"Zeitraum: 30 Tage\";\n\n"
       "\"Buchungstag\";\"Wertstellung (Valuta)\";\"Vorgang\";\"Buchungstext\";\"Umsatz in EUR\";\n"
       "\"offen\";\"--\";\"Lastschrift\";\"Vorgemerkt\";\"-9,99\";\n"
       "\"30.01.2025\";\"30.01.2025\";\"Lastschrift / Belastung\";\"Auftraggeber: Stadtwerke\";\"-45,00\";\n",
       {"2025-01-30", "", "Auftraggeber: Stadtwerke", -4500, std::nullopt, std::nullopt}},
      {"account and counterparty named by IBAN columns",
       "Bezeichnung Auftragskonto;IBAN Auftragskonto;Buchungstag;Valutadatum;Name Zahlungsbeteiligter;"
       "IBAN Zahlungsbeteiligter;Buchungstext;Verwendungszweck;Betrag;Waehrung;Saldo nach Buchung\n"
       "Girokonto;DE89370400440532013000;29.01.2025;29.01.2025;Max Beispiel;DE02120300000000202051;"
       "Überweisung;Miete;-850,00;EUR;1.000,00\n",
       {"2025-01-29", "Max Beispiel", "Überweisung Miete", -85000, "DE02120300000000202051", std::nullopt}},
  };
  // ASSERT_EQ leaves the whole test, so a case with a wrong number of lines also keeps the later
  // cases from running.
  for (const auto& c : cases) {
    const ParsedStatement s = read(c.text);
    ASSERT_EQ(s.lines.size(), 1u) << c.name;
    EXPECT_EQ(s.lines[0], c.line) << c.name;
    // One case has no account IBAN in its text and is picked out by its name; renaming that case
    // means changing this line as well.
    EXPECT_EQ(s.account_iban.has_value(), c.name != "amount in euros, open rows") << c.name;
  }
}

// The comma file writes "1,234.50" with the separators the other way round, and has to quote the
// cell because the comma also separates columns. In the tab file "-12,5" has a single decimal,
// which counts as tenths: -1250 cents.
TEST(CsvStatement, recognises_comma_and_tab_separated_files) {
  const ParsedStatement comma = read(
      "Date,Counterparty Name,Amount (EUR),Payment Reference\n2025-02-03,ACME Ltd,\"1,234.50\",Invoice 7\n");
  ASSERT_EQ(comma.lines.size(), 1u);
  EXPECT_EQ(comma.lines[0].amountCents, 123450);
  EXPECT_EQ(comma.lines[0].counterparty, "ACME Ltd");
  EXPECT_EQ(comma.lines[0].purpose, "Invoice 7");
  const ParsedStatement tab = read("Datum\tName\tBetrag\n03.02.2025\tACME\t-12,5\n");
  ASSERT_EQ(tab.lines.size(), 1u);
  EXPECT_EQ(tab.lines[0].amountCents, -1250);
}

// A Soll amount is money paid whether or not it carries a minus sign, so "12,50" and "-12,50" both
// give -1250. The empty cell of the other column is no error.
TEST(CsvStatement, reads_debit_and_credit_columns) {
  const ParsedStatement s = read(
      "Buchungstag;Soll;Haben;Buchungstext\n"
      "01.03.2025;;12,50;Eingang\n"
      "02.03.2025;12,50;;Ausgang\n"
      "03.03.2025;-12,50;;Ausgang mit Zeichen\n");
  EXPECT_EQ(amounts(s), (std::vector<std::int64_t>{1250, -1250, -1250}));
}

// With a Betrag column present the amount is 10,00, and the Entgelt cell gives no line of its own.
// The payment service export below has no Betrag column and does get a fee line.
TEST(CsvStatement, prefers_betrag_to_brutto_and_then_looks_for_no_fee) {
  const ParsedStatement s = read("Datum;Betrag;Brutto;Entgelt\n01.03.2025;10,00;20,00;-1,00\n");
  EXPECT_EQ(amounts(s), (std::vector<std::int64_t>{1000}));
}

// A payment service's export: comma separated, every cell quoted, gross
// amount with its fee beside it.
constexpr std::string_view kPaymentService =
    "\"Datum\",\"Uhrzeit\",\"Zeitzone\",\"Name\",\"Typ\",\"Status\",\"Währung\",\"Brutto\",\"Entgelt\","
    "\"Netto\","
    "\"Absender E-Mail-Adresse\",\"Transaktionscode\",\"Betreff\",\"Rechnungsnummer\"\n"
    "\"05.03.2025\",\"10:15:00\",\"CET\",\"Erika Mustermann\",\"Zahlung erhalten\",\"Abgeschlossen\",\"EUR\","
    "\"100,00\",\"-2,79\",\"97,21\",\"erika@example.org\",\"7AB12345CD678901E\",\"Beratung\",\"R-2025-3\"\n"
    "\"06.03.2025\",\"11:00:00\",\"CET\",\"Shop Inc\",\"Zahlung\",\"Abgeschlossen\",\"USD\","
    "\"-20,00\",\"0,00\",\"-20,00\",\"\",\"8XY\",\"\",\"\"\n"
    "\"07.03.2025\",\"12:00:00\",\"CET\",\"Versand AG\",\"Zahlung\",\"Ausstehend\",\"EUR\","
    "\"-5,00\",\"0,00\",\"-5,00\",\"\",\"9XY\",\"\",\"\"\n";

// The first row gives two lines, the fee before the gross amount; together they make the net
// amount, 10000 - 279 = 9721. The second row is in USD and the third is still outstanding, so both
// are counted and left out.
TEST(CsvStatement, splits_a_payment_service_row_into_its_fee_and_its_amount) {
  const ParsedStatement s = read(kPaymentService);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.skipped_foreign, 1u);
  EXPECT_EQ(s.skipped_pending, 1u);
  EXPECT_EQ(s.lines[0].amountCents, -279);
  EXPECT_EQ(s.lines[0].counterparty, "PayPal");
  // The fee is owed to the service, so the customer's name moves into the purpose, behind the word
  // "Entgelt".
  EXPECT_EQ(s.lines[0].purpose, "Entgelt Erika Mustermann Beratung R-2025-3");
  // The transaction code goes to the line of the gross amount alone, so the two lines of one row
  // do not share a reference.
  EXPECT_FALSE(s.lines[0].reference);
  EXPECT_EQ(s.lines[1].amountCents, 10000);
  EXPECT_EQ(s.lines[1].counterparty, "Erika Mustermann");
  EXPECT_EQ(s.lines[1].reference, "7AB12345CD678901E");
}

// Pending are A by the word in its date cell, B by its status and C by its empty date. D is
// foreign, while "eur", the euro sign and an empty currency cell all count as euro. The zero
// amount of H, the balance note and the blank row give neither a line nor a count.
TEST(CsvStatement, counts_pending_and_foreign_rows_and_passes_over_notes) {
  const ParsedStatement s = read(
      "Buchungstag;Betrag;Währung;Status;Name\n"
      "Vorgemerkt;-1,00;EUR;;A\n"
      "01.04.2025;-2,00;EUR;Pending;B\n"
      ";-3,00;EUR;;C\n"
      "01.04.2025;-4,00;USD;;D\n"
      "01.04.2025;-5,00;eur;;E\n"
      "01.04.2025;-6,00;€;;F\n"
      "01.04.2025;-7,00;;;G\n"
      "01.04.2025;0,00;EUR;;H\n"
      "Kontostand am 31.12.2024;99,00;EUR;;\n"
      "\n");
  EXPECT_EQ(amounts(s), (std::vector<std::int64_t>{-500, -600, -700}));
  EXPECT_EQ(s.skipped_pending, 3u);
  EXPECT_EQ(s.skipped_foreign, 1u);
}

// The placeholder is passed over and the next name column is used instead.
TEST(CsvStatement, leaves_out_counterparty_cells_that_say_notprovided) {
  const ParsedStatement s = read("Datum;Name;Partner Name;Betrag\n01.04.2025;NOTPROVIDED;Erika;1\n");
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].counterparty, "Erika");
}

// One unreadable row refuses the whole file even when the rows before it are good, so a caller
// does not get part of a statement. Row numbers count the header: with the header in row 1 and a
// good booking in row 2, the bad one is row 3.
TEST(CsvStatement, refuses_files_it_cannot_read_whole) {
  using i18n::translate;
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string message;
  };
  const Case cases[] = {
      {"no header", "Name;Wert\nA;1\n", translate("core-receipts.statementUnrecognized")},
      {"empty", "", translate("core-receipts.statementUnrecognized")},
      {"broken quote", "Datum;Betrag;Name\n01.04.2025;1,00;\"offen\n02.04.2025;2,00;B\n",
       translate("core-receipts.statementUnrecognized")},
      {"text after a quote", "Datum;Betrag;Name\n01.04.2025;1,00;\"A\"B\n",
       translate("core-receipts.statementUnrecognized")},
      {"month first", "Datum;Betrag\n01.04.2025;1,00\n12/31/2024;2,00\n",
       translate("core-receipts.statementDateUnreadable", {{"row", 3}, {"date", "12/31/2024"}})},
      {"amount", "Datum;Betrag\n01.04.2025;1,00\n02.04.2025;1.23,45\n",
       translate("core-receipts.statementAmountUnreadable", {{"row", 3}})},
      {"fee", "Datum;Brutto;Entgelt\n01.04.2025;1,00;x\n",
       translate("core-receipts.statementAmountUnreadable", {{"row", 2}})},
      {"two accounts",
       "Auftragskonto;Datum;Betrag\nDE89370400440532013000;01.04.2025;1\nDE02120300000000202051;01.04.2025;"
       "1\n",
       translate("core-receipts.statementSeveralAccounts")},
      {"title and column",
       "Konto;DE89370400440532013000\nAuftragskonto;Datum;Betrag\nDE02120300000000202051;01.04.2025;1\n",
       translate("core-receipts.statementSeveralAccounts")},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the name tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.name;
}

TEST(CsvStatement, counts_the_line_of_a_record_by_where_it_begins) {
  EXPECT_EQ(refusal("Datum;Betrag;Text\n01.04.2025;1,00;\"zwei\nZeilen\"\n02.04.2025;x;\n"),
            i18n::translate("core-receipts.statementAmountUnreadable", {{"row", 4}}));
}

// The first booking has 100000 extra empty cells and is followed by 100000 blank lines. Neither
// may end the reading or count against the limit set for headers.
TEST(CsvStatement, reads_rows_far_longer_than_a_header_may_be) {
  const ParsedStatement s = read("Datum;Betrag\n01.04.2025;1,00" + std::string(100000, ';') + "\n" +
                                 std::string(100000, '\n') + "02.04.2025;2,00\n");
  EXPECT_EQ(amounts(s), (std::vector<std::int64_t>{100, 200}));
}

TEST(CsvStatement, takes_no_row_of_more_than_256_cells_as_header) {
  std::string wide = "Datum;Betrag";
  // Two named columns and 255 more make 257 cells, one above the limit. The names are valid, so
  // only the width causes the refusal.
  for (int i = 0; i < 255; ++i) wide += ";x";
  EXPECT_EQ(refusal(wide + "\n01.04.2025;1\n"), i18n::translate("core-receipts.statementUnrecognized"));
}

}  // namespace
}  // namespace moraven::statement_files
