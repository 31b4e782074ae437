// The VAT advance return and the summary report as ELSTER data.
#include "elster/vat_return_xml.hpp"

#include <gtest/gtest.h>

#include "elster/summary_report_xml.hpp"

namespace moraven::elster {
namespace {

// The ampersand in the name lets the tests see that text is escaped.
Sender sender() { return {"A & B", "S", "P", "C", "1121081508150", "DE123456789"}; }
const TransferSettings kSettings{.manufacturerId = "M", .creationDate = "20260410"};

// Cuts up to the closing tag but without it, so the expected texts end with the last Kz element. A
// refused result is recorded as a failed check and gives an empty text, so that no missing data is
// read.
std::string tax_case(const Result<DeclarationData>& data) {
  EXPECT_TRUE(data) << data.error();
  if (!data) return "";
  const auto begin = data->xml.find("<Umsatzsteuervoranmeldung>");
  const auto end = data->xml.find("</Umsatzsteuervoranmeldung>");
  return data->xml.substr(begin, end - begin);
}

// The fields go in as 81 before 66 and come out in the order 09, 66, 81, 83. Kz 81 shows only its
// base, 100000 cents as 1000, and its tax of 19000 is not written; Kz 66 shows its tax of 4750 as
// 47.50.
TEST(ElsterVatReturnData, march_writes_the_kennzahlen_sorted_by_number) {
  VatStatement statement;
  statement.fields = {{"81", "", 100000, 19000, std::nullopt}, {"66", "", std::nullopt, 4750, std::nullopt}};
  statement.balance.taxCents = 14250;
  const auto data = build_vat_return_data(statement, tax::Period::of_month(2026, 3), sender(), kSettings);
  EXPECT_EQ(tax_case(data),
            "<Umsatzsteuervoranmeldung><Jahr>2026</Jahr><Zeitraum>03</Zeitraum><Steuernummer>1121081508150"
            "</Steuernummer><Kz09>M</Kz09><Kz66>47.50</Kz66><Kz81>1000</Kz81><Kz83>142.50</Kz83>");
  EXPECT_EQ(data->dataKindVersion, "UStVA_2026");
  EXPECT_NE(data->xml.find("<Name>A &amp; B</Name>"), std::string::npos);
  // The sender appears twice: as single elements in the frame, and here joined with semicolons in
  // the envelope.
  EXPECT_NE(data->xml.find("<DatenLieferant>A &amp; B;S;P;C</DatenLieferant>"), std::string::npos);
  EXPECT_NE(data->xml.find(R"(<Anmeldungssteuern xmlns="http://finkonsens.de/elster/elsteranmeldung/ustva/v2026" version="2026"><Erstellungsdatum>20260410</Erstellungsdatum>)"),
            std::string::npos);
}

// Whole euros are cut toward zero, so -1299 gives -12 and not -13. The balance of -5 cents keeps
// its sign, and the correction flag adds Kz 10 between 09 and 35.
TEST(ElsterVatReturnData, split_fields_negative_amounts_and_the_correction_mark) {
  VatStatement statement;
  statement.fields = {{"35/36", "", 12345, 1975, std::nullopt}, {"89", "", -1299, std::nullopt, std::nullopt}};
  statement.balance.taxCents = -5;
  TransferSettings corrected = kSettings;
  corrected.corrected = true;
  EXPECT_EQ(tax_case(build_vat_return_data(statement, tax::Period::of_quarter(2026, 2), sender(), corrected)),
            "<Umsatzsteuervoranmeldung><Jahr>2026</Jahr><Zeitraum>42</Zeitraum><Steuernummer>1121081508150"
            "</Steuernummer><Kz09>M</Kz09><Kz10>1</Kz10><Kz35>123</Kz35><Kz36>19.75</Kz36><Kz83>-0.05</Kz83>"
            "<Kz89>-12</Kz89>");
}

// Kz 09 comes from the settings and Kz 83 from the balance, whose missing tax is read as 0, so
// neither needs a field.
TEST(ElsterVatReturnData, an_empty_statement_still_writes_kz09_and_kz83) {
  EXPECT_NE(tax_case(build_vat_return_data({}, tax::Period::of_month(2027, 1), sender(), kSettings))
                .find("<Kz09>M</Kz09><Kz83>0.00</Kz83>"),
            std::string::npos);
}

TEST(ElsterVatReturnData, dates_periods_and_years_are_checked_in_order) {
  VatStatement dated;
  dated.fields = {{"70", "", std::nullopt, std::nullopt, "2026-04-01"}};
  EXPECT_NE(tax_case(build_vat_return_data(dated, tax::Period::of_month(2026, 4), sender(), kSettings))
                .find("<Kz70>01.04.2026</Kz70>"),
            std::string::npos);
  for (const std::string bad : {"2026-4-1", "01.04.2026"}) {
    dated.fields[0].date = bad;
    auto refused = build_vat_return_data(dated, tax::Period::of_month(2026, 4), sender(), kSettings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid date of Kz 70");
  }
  auto year = build_vat_return_data({}, tax::Period::of_month(2025, 4), sender(), kSettings);
  ASSERT_FALSE(year);
  EXPECT_NE(year.error().find("2025"), std::string::npos);
  // The statement still holds the malformed date left by the loop, and the year is 2025 as well.
  // That the period message comes back shows that the period is checked before both.
  auto short_year = build_vat_return_data(dated, tax::Period::short_year(2025), sender(), kSettings);
  ASSERT_FALSE(short_year);
  EXPECT_EQ(short_year.error(), "A VAT return covers a month or a quarter.");
}

TEST(ElsterVatReturnData, cents_are_written_with_a_point) {
  EXPECT_EQ(format_cents_point(123456), "1234.56");
  EXPECT_EQ(format_cents_point(-5), "-0.05");
  EXPECT_EQ(format_cents_point(0), "0.00");
  // The lowest 64-bit number has a magnitude that no signed 64-bit value can hold.
  EXPECT_EQ(format_cents_point(INT64_MIN), "-92233720368547758.08");
}

// Searches for the tag without its closing bracket because attributes follow the name; the end tag
// is left out of the result.
std::string rows_of(const Result<DeclarationData>& data) {
  EXPECT_TRUE(data) << data.error();
  if (!data) return "";
  const auto begin = data->xml.find("<zm-zeilen");
  return data->xml.substr(begin, data->xml.find("</zm-zeilen>") - begin);
}

// March is written as quart 23, and 123456 cents as 1234 whole euros.
TEST(ElsterSummaryReport, a_first_report_of_march) {
  const std::vector<SummaryReportLine> lines{{"ATU12345678", "L", 123456, {}}};
  const auto data = build_summary_report(lines, tax::Period::of_month(2026, 3), sender(), kSettings, {}, true, false);
  EXPECT_EQ(rows_of(data),
            R"(<zm-zeilen waehrung="1" meldeart="10"><anzeige>true</anzeige><widerruf>false</widerruf>)"
            R"(<mzr><quart>23</quart><jahr>2026</jahr></mzr><zeile umsatzart="L"><knre>ATU12345678</knre>)"
            R"(<betrag>1234</betrag></zeile>)");
  EXPECT_EQ(data->dataKindVersion, "ZMDO");
  EXPECT_NE(data->xml.find(R"(<Empfaenger id="L">BF</Empfaenger>)"), std::string::npos);
}

// Earlier entries have the form kind:id. Only ATU12345678 is gone from the new lines, so it
// follows them with an amount of 0, and the entry without a colon adds no row there. The same call
// without the correction mark leaves the cancelled line out.
TEST(ElsterSummaryReport, a_correction_cancels_the_lines_that_are_gone) {
  const std::vector<SummaryReportLine> lines{{"FR12345678901", "S", 10000, {}}};
  const std::vector<std::string> earlier{"L:ATU12345678", "S:FR12345678901", "broken"};
  TransferSettings corrected = kSettings;
  corrected.corrected = true;
  const auto rows =
      rows_of(build_summary_report(lines, tax::Period::of_quarter(2026, 2), sender(), corrected, earlier, false, false));
  EXPECT_NE(rows.find(R"(meldeart="11")"), std::string::npos);
  EXPECT_NE(rows.find("<quart>2</quart>"), std::string::npos);
  EXPECT_TRUE(rows.ends_with(R"(<zeile umsatzart="S"><knre>FR12345678901</knre><betrag>100</betrag></zeile>)"
                             R"(<zeile umsatzart="L"><knre>ATU12345678</knre><betrag>0</betrag></zeile>)"))
      << rows;
  const auto plain =
      rows_of(build_summary_report(lines, tax::Period::of_quarter(2026, 2), sender(), kSettings, earlier, false, false));
  EXPECT_EQ(plain.find("ATU12345678"), std::string::npos);
}

TEST(ElsterSummaryReport, refusals_come_in_their_order) {
  Sender bad = sender();
  // The first id is one digit short and the second does not start with DE; either is refused even
  // with no lines to report.
  for (const std::string id : {"DE12345678", "AT123456789"}) {
    bad.vatId = id;
    EXPECT_FALSE(build_summary_report({}, tax::Period::of_month(2026, 1), bad, kSettings, {}, false, false));
  }
  // The L lines add up to 5000001 cents, one cent over 50000 euros, which refuses a quarter but
  // not a month. Exactly 5000000 is still accepted for a quarter.
  const std::vector<SummaryReportLine> heavy{{"ATU1", "L", 3000000, {}}, {"ATU2", "L", 2000001, {}},
                                             {"ATU3", "S", 9000000, {}}};
  EXPECT_FALSE(build_summary_report(heavy, tax::Period::of_quarter(2026, 1), sender(), kSettings, {}, false, false));
  EXPECT_TRUE(build_summary_report(heavy, tax::Period::of_month(2026, 1), sender(), kSettings, {}, false, false));
  const std::vector<SummaryReportLine> exact{{"ATU1", "L", 5000000, {}}};
  EXPECT_TRUE(build_summary_report(exact, tax::Period::of_quarter(2026, 1), sender(), kSettings, {}, false, false));
  const std::vector<SummaryReportLine> nameless{{"", "L", 1, {}}};
  EXPECT_FALSE(build_summary_report(nameless, tax::Period::of_month(2026, 1), sender(), kSettings, {}, false, false));
}

}  // namespace
}  // namespace moraven::elster
