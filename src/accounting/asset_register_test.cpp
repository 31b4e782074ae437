/*
 * Compares the register with literal text, mostly the complete file, so a changed heading, column
 * order or number format fails here. The asset() helper builds a row with plausible amounts, each
 * test then adjusts the fields it is about, and the expected text is put together from the shared
 * heading constants. The cases cover the low-value limit, grouping with sums, and the note for
 * assets sold on one receipt.
 */
#include "accounting/asset_register.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace moraven::accounting {
namespace {

// Builds an asset bought in the year, so its addition equals its cost. A linear asset loses a
// tenth: a cost of 100000 gives 10000 depreciation and 90000 closing value. The other methods
// write off the full cost and close at 0.
DepreciationRow asset(std::string id, std::string title, std::string category, DepreciationMethod method,
                      std::int64_t cost) {
  DepreciationRow row;
  row.receiptId = std::move(id);
  row.title = std::move(title);
  row.category = std::move(category);
  row.acquisitionDate = "2025-03-01";
  row.method = method;
  row.kennzahl = method == DepreciationMethod::gwg ? "132" : "130";
  // Cost and net are equal here, so these rows cannot show which of the two the low-value limit
  // looks at.
  row.costCents = row.netCents = cost;
  row.additionCents = cost;
  row.depreciationCents = method == DepreciationMethod::linear ? cost / 10 : cost;
  row.closingCents = cost - row.depreciationCents;
  // The three years are only a printed value; the depreciation above does not follow from them.
  row.usefulLifeYears = method == DepreciationMethod::linear ? 3 : 1;
  return row;
}

// The UTF-8 byte order mark, which helps spreadsheet programs read the umlauts correctly.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kHead =
    "Moraven Anlagenverzeichnis zur Anlage AVEÜR (Vorbereitung);2025-01-01 bis 2025-12-31\n"
    "\n"
    "Gruppe (Anlage AVEÜR);Beleg-ID;Bezeichnung;Kategorie;Anschaffung;Anschaffungskosten;"
    "Nutzungsdauer (Jahre);AfA-Methode;Buchwert Beginn;Zugang;AfA;Abgang am;Restbuchwert Abgang;"
    "Erlös netto;Buchwert Ende;Anlage EÜR;Elektro- oder Hybridelektrofahrzeug;Hinweis\n";
// The leading line break is the empty record that separates this part from the one before.
constexpr std::string_view kSumsHeading = "\nSummen je Gruppe der Anlage AVEÜR;Kennzahl;Betrag\n";
constexpr std::string_view kLowValueHeading =
    "\nGeringwertige Wirtschaftsgüter über 250 € (§ 6 Abs. 2 S. 4 EStG);Beleg-ID;Kategorie;Anschaffung;"
    "Anschaffungskosten;Netto\n";

// The two costs sit on either side of the limit: 25000 is dropped and 25001 appears as 250,01.
// With low-value rows alone, the asset table and the sums keep their headings but have no lines.
// The semicolon in the second title forces quotes around that cell.
TEST(AssetRegister, a_year_of_low_value_assets_lists_only_those_above_250_euros) {
  const std::vector<DepreciationRow> rows = {
      asset("g1", "Stuhl", "Anlage: Büromöbel", DepreciationMethod::gwg, 25000),
      asset("g2", "Tisch; hoch", "Anlage: Büromöbel", DepreciationMethod::gwg, 25001),
  };
  const std::string expected = std::string(kBom) + std::string(kHead) + std::string(kSumsHeading) +
                               std::string(kLowValueHeading) +
                               "\"Tisch; hoch\";g2;Anlage: Büromöbel;2025-03-01;250,01;250,01\n";
  EXPECT_EQ(write_asset_register(rows, "2025-01-01", "2025-12-31"), expected);
}

TEST(AssetRegister, assets_stand_in_their_groups_with_the_group_sums) {
  // The electric flag stays unset here, so the Kfz row must show "fehlt".
  DepreciationRow car = asset("c1", "Autohaus · PKW-1", "Anlage: Pkw", DepreciationMethod::linear, 3000000);
  DepreciationRow e_car = asset("c2", "E-Auto", "Anlage: Pkw", DepreciationMethod::linear, 4000000);
  e_car.electric = true;
  // The title starts with an equals sign and is expected back with an apostrophe in front, so that
  // a spreadsheet takes it as text and not as a formula.
  DepreciationRow laptop =
      asset("b1", "=HYPERLINK(x)", "Anlage: Computer & Peripherie", DepreciationMethod::full_year, 150000);
  DepreciationRow phone =
      asset("b2", "Telefon", "Anlage: Telefon & Mobilgeräte", DepreciationMethod::linear, 80000);
  phone.electric = false;
  // "Altbestand" is expected under "Andere", the fallback group.
  DepreciationRow odd = asset("o1", "Sonderstück", "Altbestand", DepreciationMethod::linear, 100000);
  // Two assets sold together with one receipt; the proceeds stand on the first.
  for (DepreciationRow* sold : {&car, &laptop}) {
    sold->disposalDate = "2025-11-30";
    sold->saleReceiptId = "v9";
    // The closing value must be copied before it is set to zero. The car moves 2700000 cents into
    // its rest value; the laptop is already written off and moves 0.
    sold->restValueCents = sold->closingCents;
    sold->closingCents = 0;
  }
  // The laptop gets no proceeds, so its cell is blank although it carries the same note.
  car.saleProceedsCents = 2500000;
  DepreciationRow gwg = asset("g1", "Regal", "Anlage: Büromöbel", DepreciationMethod::gwg, 60000);
  // This receipt is named by one row only, and a low-value asset has no note column, so it must
  // leave no trace in the file.
  gwg.saleReceiptId = "w1";
  // The laptop comes before the car on purpose: the output must still put Kfz first. The Kfz sums
  // are 30000,00 + 40000,00 = 70000,00 for cost and 3000,00 + 4000,00 = 7000,00 for AfA.
  const std::vector<DepreciationRow> rows = {laptop, car, gwg, odd, e_car, phone};

  const std::string pool = "Sammelverkauf mit Verkaufsbeleg v9: Erlös netto beim ersten Anlagegut";
  const std::string expected =
      std::string(kBom) + std::string(kHead) +
      "Kfz;c1;Autohaus · PKW-1;Anlage: Pkw;2025-03-01;30000,00;3;linear;0,00;30000,00;3000,00;2025-11-30;"
      "27000,00;25000,00;0,00;Kz 130;fehlt;" +
      pool +
      "\n"
      "Kfz;c2;E-Auto;Anlage: Pkw;2025-03-01;40000,00;3;linear;0,00;40000,00;4000,00;;0,00;;36000,00;Kz "
      "130;ja;\n"
      "Büroausstattung;b1;'=HYPERLINK(x);Anlage: Computer & Peripherie;2025-03-01;1500,00;1;"
      "Sofortabschreibung (BMF 22.02.2022);0,00;1500,00;1500,00;2025-11-30;0,00;;0,00;Kz 130;;" +
      pool +
      "\n"
      "Büroausstattung;b2;Telefon;Anlage: Telefon & "
      "Mobilgeräte;2025-03-01;800,00;3;linear;0,00;800,00;80,00;;"
      "0,00;;720,00;Kz 130;nein;\n"
      "Andere;o1;Sonderstück;Altbestand;2025-03-01;1000,00;3;linear;0,00;1000,00;100,00;;0,00;;900,00;Kz "
      "130;;\n" +
      std::string(kSumsHeading) +
      "Kfz: Summe Anschaffungs-/Herstellungskosten;400;70000,00\n"
      "Kfz: Summe Buchwerte zu Beginn;401;0,00\n"
      "Kfz: Summe Zugänge;402;70000,00\n"
      "Kfz: Summe AfA;404;7000,00\n"
      "Kfz: Summe Abgänge (Restbuchwerte);405;27000,00\n"
      "Kfz: Summe Buchwerte am Ende;406;36000,00\n"
      "Büroausstattung: Summe Anschaffungs-/Herstellungskosten;410;2300,00\n"
      "Büroausstattung: Summe Buchwerte zu Beginn;411;0,00\n"
      "Büroausstattung: Summe Zugänge;412;2300,00\n"
      "Büroausstattung: Summe AfA;414;1580,00\n"
      "Büroausstattung: Summe Abgänge (Restbuchwerte);415;0,00\n"
      "Büroausstattung: Summe Buchwerte am Ende;416;720,00\n"
      "Andere: Summe Anschaffungs-/Herstellungskosten;420;1000,00\n"
      "Andere: Summe Buchwerte zu Beginn;421;0,00\n"
      "Andere: Summe Zugänge;422;1000,00\n"
      "Andere: Summe AfA;424;100,00\n"
      "Andere: Summe Abgänge (Restbuchwerte);425;0,00\n"
      "Andere: Summe Buchwerte am Ende;426;900,00\n" +
      std::string(kLowValueHeading) + "Regal;g1;Anlage: Büromöbel;2025-03-01;600,00;600,00\n";
  EXPECT_EQ(write_asset_register(rows, "2025-01-01", "2025-12-31"), expected);
}

// Receipt v1 is shared by the chair and the low-value lamp, so the chair carries the note although
// the lamp is missing from the asset table. Receipt v2 belongs to the desk alone and gives no
// note.
TEST(AssetRegister, a_sale_receipt_of_one_asset_and_a_low_value_asset_is_a_pool_sale) {
  DepreciationRow chair = asset("b1", "Stuhl", "Anlage: Büromöbel", DepreciationMethod::linear, 100000);
  chair.saleReceiptId = "v1";
  DepreciationRow lamp = asset("g1", "Lampe", "Anlage: Büromöbel", DepreciationMethod::gwg, 30000);
  lamp.saleReceiptId = "v1";
  DepreciationRow desk = asset("b2", "Tisch", "Anlage: Büromöbel", DepreciationMethod::linear, 100000);
  desk.saleReceiptId = "v2";
  const std::vector<DepreciationRow> rows = {chair, lamp, desk};
  const std::string file = write_asset_register(rows, "2025-01-01", "2025-12-31");
  // Only the chair can match, since the lamp has Kennzahl 132.
  EXPECT_NE(file.find(";Kz 130;;Sammelverkauf mit Verkaufsbeleg v1: Erlös netto beim ersten Anlagegut\n"),
            std::string::npos);
  // The line break right after the two semicolons proves that the note cell is empty.
  EXPECT_NE(file.find("Tisch;Anlage: Büromöbel;2025-03-01;1000,00;3;linear;0,00;1000,00;100,00;;0,00;;900,00;"
                      "Kz 130;;\n"),
            std::string::npos);
}

}  // namespace
}  // namespace moraven::accounting
