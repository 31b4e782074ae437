// The annual VAT return as ELSTER data.
#include "elster/vat_annual_xml.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::elster {
namespace {

const Sender kSender{"N", "S", "P", "C", "1121081508150", ""};
const TransferSettings kSettings{.manufacturerId = "M", .creationDate = "20270110"};

// Cuts the USt2A element out of the envelope; the 8 is the length of its end tag, which is
// included. A failed result is reported and returns an empty text, so that the data is not
// accessed.
std::string content(const Result<DeclarationData>& data) {
  EXPECT_TRUE(data) << data.error();
  if (!data) return "";
  const auto begin = data->xml.find("<USt2A>");
  return data->xml.substr(begin, data->xml.find("</USt2A>") + 8 - begin);
}

VatStatement only_81(std::int64_t base, std::int64_t tax) {
  VatStatement statement;
  statement.fields = {{"81", "", base, tax, std::nullopt}};
  return statement;
}

// 100000 cents of base show as 1000 and 19000 cents of tax as 190,00. The comparison covers the
// whole element, so it also fixes the order of the elements, the absence of zero subtotals and the
// prepayments written as 0,00.
TEST(ElsterVatAnnual, a_year_of_kz81_only) {
  const auto statement = only_81(100000, 19000);
  const auto data = build_vat_annual(2026, {statement, 0, false}, kSender, kSettings);
  EXPECT_EQ(content(data),
            "<USt2A><Allg><Unternehmen><E3000901>N</E3000901><Adr><E3001101>S</E3001101><E3001206>P</E3001206>"
            "<E3001207>C</E3001207></Adr></Unternehmen><Best_Art><E3002203>2</E3002203></Best_Art></Allg>"
            "<Umsaetze><Tabelle><Ums_allg><E3003303>1000</E3003303><E3003304>190,00</E3003304></Ums_allg>"
            "<Ums_Sum><E3006001>190,00</E3006001></Ums_Sum></Tabelle></Umsaetze><Berech_USt><Tabelle>"
            "<E3009201>190,00</E3009201><E3009801>190,00</E3009801><E3010201>190,00</E3010201>"
            "<E3010601>190,00</E3010601><Verbl_USt><E3011101>190,00</E3011101><E3011301>0,00</E3011301>"
            "</Verbl_USt><Zahl_Erstatt><E3011401>190,00</E3011401></Zahl_Erstatt></Tabelle></Berech_USt></USt2A>");
  EXPECT_EQ(data->dataKindVersion, "USt_2026");
}

TEST(ElsterVatAnnual, private_car_use_is_split_off_kz81) {
  auto statement = only_81(100000, 19000);
  // 300.50 euros count as 300, with 57,00 tax at 19 percent; 700 and 133,00 remain in the general
  // elements.
  statement.privateCarUseCents = 30050;
  const std::string xml = content(build_vat_annual(2026, {statement, 5000, true}, kSender, kSettings));
  EXPECT_NE(xml.find("<E3003303>700</E3003303><E3003304>133,00</E3003304><Unent_Wertabgaben><E3003505>300"
                     "</E3003505><E3003506>57,00</E3003506></Unent_Wertabgaben>"),
            std::string::npos)
      << xml;
  // The split leaves the output total alone: 57,00 + 133,00 is again 190,00.
  EXPECT_NE(xml.find("<E3006001>190,00</E3006001>"), std::string::npos);
  // Prepayments of 5000 cents reduce only the final balance, 190,00 - 50,00 = 140,00.
  EXPECT_NE(xml.find("<E3011301>50,00</E3011301></Verbl_USt><Zahl_Erstatt><E3011401>140,00"), std::string::npos);
  EXPECT_NE(xml.find("<E3002203>1</E3002203>"), std::string::npos);

  // Private use equal to the whole base leaves a rest of 0, so both general elements of Kz 81
  // disappear and only the private ones remain.
  auto all_private = only_81(30000, 5700);
  all_private.privateCarUseCents = 30000;
  const std::string only_private = content(build_vat_annual(2026, {all_private, 0, false}, kSender, kSettings));
  EXPECT_EQ(only_private.find("E3003303"), std::string::npos);
  EXPECT_EQ(only_private.find("E3003304"), std::string::npos);
  EXPECT_NE(only_private.find("<E3003506>57,00</E3003506>"), std::string::npos);
}

TEST(ElsterVatAnnual, refusals_name_the_year_or_the_kennzahl) {
  // AnnualVatInput refers to the statement without copying it. The temporary is enough here
  // because it lives until the end of the full expression, after the call has returned.
  auto year = build_vat_annual(2025, {only_81(1, 1), 0, false}, kSender, kSettings);
  ASSERT_FALSE(year);
  EXPECT_EQ(year.error(), i18n::translate("core-accounting.elsterAnnualYear", {{"year", "2026"}}));
  VatStatement unsupported;
  // Kz 43 has no entry in the field table, so the return is refused and the message names it.
  unsupported.fields = {{"43", "", 100, std::nullopt, std::nullopt}};
  auto refused = build_vat_annual(2026, {unsupported, 0, false}, kSender, kSettings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::translate("core-accounting.elsterAnnualUnsupported", {{"kz", "43"}}));
  VatStatement small;
  small.fields = {{"48", "", 220000, std::nullopt, std::nullopt}};
  // The turnover matches the base of Kz 48, which lets the line through as E3104701.
  small.smallBusinessTurnoverCents = 220000;
  EXPECT_NE(content(build_vat_annual(2026, {small, 0, false}, kSender, kSettings)).find("<E3104701>2200</E3104701>"),
            std::string::npos);
  // The base is still 220000 and no longer matches, so the same line is now refused.
  small.smallBusinessTurnoverCents = 100000;
  EXPECT_EQ(build_vat_annual(2026, {small, 0, false}, kSender, kSettings).error(),
            i18n::translate("core-accounting.elsterAnnualUnsupported", {{"kz", "48"}}));
  VatStatement split;
  // The combined code finds the entry of Kz 35. The base of -1234 cents is cut towards zero to
  // -12, not floored to -13.
  split.fields = {{"35/36", "", -1234, 500, std::nullopt}};
  EXPECT_NE(content(build_vat_annual(2026, {split, 0, false}, kSender, kSettings)).find("<E3005001>-12</E3005001>"),
            std::string::npos);
  VatStatement dated;
  // There is no month 13, so the date cannot be converted and the return fails.
  dated.fields = {{"70", "", std::nullopt, std::nullopt, "2026-13-01"}};
  EXPECT_EQ(build_vat_annual(2026, {dated, 0, false}, kSender, kSettings).error(), "Invalid date of Kz 70");
}

TEST(ElsterVatAnnual, a_correction_is_marked) {
  // The shared settings are const, so the test marks a copy.
  TransferSettings corrected = kSettings;
  corrected.corrected = true;
  const auto statement = only_81(100000, 19000);
  // The mark must open the element although it is assigned after the amounts, because its position
  // comes from kOrder.
  EXPECT_TRUE(content(build_vat_annual(2026, {statement, 0, false}, kSender, corrected))
                  .starts_with("<USt2A><Ber_Erkl><E3000601>1</E3000601></Ber_Erkl>"));
}

}  // namespace
}  // namespace moraven::elster
