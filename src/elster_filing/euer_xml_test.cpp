// The Anlage EÜR with its asset lines as ELSTER data.
#include "elster_filing/euer_xml.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::elster_filing {
namespace {

// One letter per field keeps the expected XML short and shows which field lands on which element:
// N, S, P and C go to E6000016, 23, 24 and 25.
const elster::Sender kSender{"N", "S", "P", "C", "1121081508150", ""};
const elster::TransferSettings kSettings{.manufacturerId = "M", .creationDate = "20270110"};

// Has all three totals, so build_euer gets past its check for unfinished figures, and 1000000 less
// 15000 is 985000. The lines needn't add up to these totals, because build_euer doesn't compare
// them; some tests pass a line of 100000 cents beside expenses of 15000.
records::EuerPreview preview(std::vector<records::EuerLine> lines = {}) {
  records::EuerPreview p;
  p.lines = std::move(lines);
  p.incomeCents = 1000000;
  p.expensesCents = 15000;
  p.profitCents = 985000;
  return p;
}

// An asset bought in the form year: additions equal the cost, and the book value at end is the
// cost less depreciation, so 50000 of 300000 leaves 250000. The electric flag defaults to a
// recorded no; a test for an unknown flag must pass nullopt.
accounting::DepreciationRow asset(std::string title, std::string category, std::int64_t depreciation,
                                  std::optional<bool> electric = false) {
  accounting::DepreciationRow row;
  row.title = std::move(title);
  row.category = std::move(category);
  row.acquisitionDate = "2026-02-01";
  row.costCents = 300000;
  row.additionCents = 300000;
  row.depreciationCents = depreciation;
  row.closingCents = 300000 - depreciation;
  row.electric = electric;
  return row;
}

// EuerInput holds a reference to the figures and a span of the rows. Both live until the call
// returns, also when a test passes a temporary.
Result<elster::DeclarationData> build(const records::EuerPreview& p,
                                      std::span<const accounting::DepreciationRow> rows = {},
                                      std::int32_t year = 2026) {
  return build_euer(year, {p, rows, "Softwareentwicklung", false, Activity::profession}, kSender, kSettings);
}

// Returns the text from EUER up to Vorsatz. The asset part follows EUER directly and would be
// inside, so a test can also show that it is absent. A failed build gives an empty text after the
// reported failure instead of reading a missing value.
std::string euer_of(const Result<elster::DeclarationData>& data) {
  EXPECT_TRUE(data) << data.error();
  if (!data) return "";
  const auto begin = data->xml.find("<EUER>");
  return data->xml.substr(begin, data->xml.find("<Vorsatz>") - begin);
}

TEST(ElsterEuer, lines_of_one_kennzahl_add_up_and_the_totals_replace_them) {
  // Two lines of 224 must become 150,00, and the 7 cents under 159 must give way to the income of
  // 1000000 cents.
  const auto xml = euer_of(build(preview({{"224", "", 10000, "expense", 1}, {"224", "", 5000, "expense", 1},
                                          {"159", "", 7, "income", 1}})));
  // Compares the whole opening block as one text, so the order of the elements is tested along
  // with their values.
  EXPECT_TRUE(xml.starts_with("<EUER><Allg><E6000016>N</E6000016><E6000023>S</E6000023><E6000024>P</E6000024>"
                              "<E6000025>C</E6000025><E6000017>Softwareentwicklung</E6000017><E6000602>140</E6000602>"
                              "<E6000603>3</E6000603><E6000604>1</E6000604><E6000019>2</E6000019></Allg>"))
      << xml;
  EXPECT_NE(xml.find("<GesamtSum><E6001201>10000,00</E6001201></GesamtSum>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Werbung><Sum><E6004501>150,00</E6004501></Sum></Werbung>"), std::string::npos) << xml;
  // No withdrawals or deposits were set, yet both must appear as 0,00.
  EXPECT_NE(xml.find("<Entnahme><Sum><E6006601>0,00</E6006601></Sum></Entnahme>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Einlage><Sum><E6006701>0,00</E6006701></Sum></Einlage>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("AVEUER"), std::string::npos);
  EXPECT_EQ(xml.find("E6007372"), std::string::npos);
}

TEST(ElsterEuer, unfinished_figures_and_other_years_are_refused) {
  EXPECT_EQ(build(preview(), {}, 2025).error(), i18n::translate("core-accounting.elsterEuerYear", {{"year", "2026"}}));
  auto open = preview();
  // One missing total is enough to refuse the year, even with the other two present.
  open.profitCents.reset();
  EXPECT_EQ(build(open).error(), i18n::translate("core-accounting.elsterEuerUnfinished"));
  EXPECT_EQ(build(preview({{std::nullopt, "", 1, "expense", 1}})).error(),
            i18n::translate("core-accounting.elsterEuerUnfinished"));
  // 999 has a code, unlike the line before, but no path in kEuerPaths; both cases give the same
  // message.
  EXPECT_EQ(build(preview({{"999", "", 1, "expense", 1}})).error(),
            i18n::translate("core-accounting.elsterEuerUnfinished"));
  auto blocked = preview();
  blocked.issues.push_back({"x", "Beleg fehlt", std::nullopt, "action", std::nullopt});
  // Searches for the issue's text only, because incomplete_message builds the message around it.
  EXPECT_NE(build(blocked).error().find("Beleg fehlt"), std::string::npos);
  EXPECT_EQ(parse_year_key("2026-R"), 2026);
  EXPECT_EQ(parse_year_key("26").error(), i18n::translate("core-storage.reportYearInvalid"));
}

// The three assets fall into two groups: the licence is intangible, laptop and printer are office
// equipment. Each group's depreciation must match its own line.
TEST(ElsterEuer, assets_become_aveuer_rows_that_agree_with_the_depreciation_lines) {
  std::vector<accounting::DepreciationRow> rows{asset("Laptop", "Anlage: Computer & Peripherie", 100000),
                                                asset("Lizenz", "Anlage: Software", 50000),
                                                asset("Drucker", "Anlage: Computer & Peripherie", 0)};
  // Without additions the book value at start must be written although it is 0. The printer covers
  // that case.
  rows[2].additionCents = 0;
  rows[2].openingCents = 0;
  auto refused = build(preview({{"130", "", 100000, "expense", 1}}), rows);
  ASSERT_FALSE(refused);
  // The licence adds 50000 to the intangible total while no 131 line exists, so 0 is compared with
  // 50000. 131 is also the first code checked.
  EXPECT_EQ(refused.error(), i18n::translate("core-accounting.elsterAveuerMismatch", {{"code", "131"}}));
  const auto data = build(preview({{"130", "", 100000, "expense", 1}, {"131", "", 50000, "expense", 1}}), rows);
  ASSERT_TRUE(data) << data.error();
  const auto begin = data->xml.find("<AVEUER>");
  ASSERT_NE(begin, std::string::npos);
  const std::string aveuer = data->xml.substr(begin, data->xml.find("</AVEUER>") - begin);
  // The licence has additions, so its zero book value at start (E6007246) is left out, as is the
  // residual value of disposals (E6007249).
  EXPECT_TRUE(aveuer.starts_with("<AVEUER><Immaterielle_WG><Einz><E6007244>Lizenz</E6007244><E6007258>01.02.2026"
                                 "</E6007258><E6007245>3000,00</E6007245><E6007247>3000,00</E6007247><E6007248>"
                                 "500,00</E6007248><E6007250>2500,00</E6007250></Einz><Sum>"))
      << aveuer;
  EXPECT_NE(aveuer.find("<Bewegliche_WG><Buero><Einz><E6007331>Laptop</E6007331>"), std::string::npos) << aveuer;
  EXPECT_NE(aveuer.find("<Einz><E6007331>Drucker</E6007331><E6007346>01.02.2026</E6007346><E6007332>3000,00"
                        "</E6007332><E6007334>0,00</E6007334><E6007344>3000,00</E6007344></Einz>"),
            std::string::npos)
      << aveuer;
  // The movable total is the laptop's 100000 cents plus 0 for the printer; the licence isn't part
  // of it.
  EXPECT_NE(aveuer.find("<GesamtSum><E6007372>1000,00</E6007372></GesamtSum>"), std::string::npos) << aveuer;
  // The lines for 130 and 131 agree, so the single cent under 134 is what stops the form.
  EXPECT_EQ(build(preview({{"130", "", 100000, "expense", 1}, {"131", "", 50000, "expense", 1},
                           {"134", "", 1, "expense", 1}}),
                  rows)
                .error(),
            i18n::translate("core-accounting.elsterAveuerMismatch", {{"code", "134"}}));
}

TEST(ElsterEuer, a_car_needs_its_electric_flag_and_office_furniture_does_not) {
  const std::vector<accounting::DepreciationRow> unknown{asset("Kombi", "Anlage: Pkw", 100000, std::nullopt)};
  // The 130 line matches the car's depreciation, so the missing flag is the only reason to refuse.
  EXPECT_EQ(build(preview({{"130", "", 100000, "expense", 1}}), unknown).error(),
            i18n::translate("core-accounting.elsterAveuerElectric", {{"asset", "Kombi"}}));
  const std::vector<accounting::DepreciationRow> electric{asset("Kombi", "Anlage: Pkw", 100000, true)};
  const auto data = build(preview({{"130", "", 100000, "expense", 1}}), electric);
  ASSERT_TRUE(data) << data.error();
  EXPECT_NE(data->xml.find("<E6007327>1</E6007327>"), std::string::npos);
  // The total says yes as soon as one row does.
  EXPECT_NE(data->xml.find("<E6007328>1</E6007328>"), std::string::npos);
  // The same unknown flag passes here, because the group of the desk has no element for it.
  const std::vector<accounting::DepreciationRow> desk{asset("Tisch", "Anlage: Büromöbel", 100000, std::nullopt)};
  EXPECT_TRUE(build(preview({{"130", "", 100000, "expense", 1}}), desk));
}

// 100 is the first size that collects: chairs 0 to 97 keep their own rows, and 98 and 99 go into
// the last one. Their 100 cents each add up to the 10000 of the 130 line, which shows that the
// collected row is counted.
TEST(ElsterEuer, a_hundred_assets_of_a_group_end_in_one_row_of_the_rest) {
  std::vector<accounting::DepreciationRow> rows;
  for (int i = 0; i < 100; ++i) rows.push_back(asset("Stuhl " + std::to_string(i), "Anlage: Sonstige Ausstattung", 100));
  // Longer than the limit, so this label must be cut to exactly 999 characters.
  rows[0].title = std::string(1200, 'x');
  const auto data = build(preview({{"130", "", 10000, "expense", 1}}), rows);
  ASSERT_TRUE(data) << data.error();
  EXPECT_NE(data->xml.find(">Weitere Wirtschaftsgüter (2)<"), std::string::npos);
  // The bracket after the number ties the match to the end of the label.
  EXPECT_NE(data->xml.find("Stuhl 97<"), std::string::npos);
  EXPECT_EQ(data->xml.find("Stuhl 98<"), std::string::npos);
  EXPECT_NE(data->xml.find(">" + std::string(999, 'x') + "<"), std::string::npos);
  EXPECT_EQ(data->xml.find(std::string(1000, 'x')), std::string::npos);
}

}  // namespace
}  // namespace moraven::elster_filing
