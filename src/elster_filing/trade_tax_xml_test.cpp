// The trade-tax return as ELSTER data.
#include "elster_filing/trade_tax_xml.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::elster_filing {
namespace {

// The name contains characters that XML reserves, so the expected form shows whether they are
// escaped.
const elster::Sender kSender{"A & <B>", "S", "P", "C", "1121081508150", ""};
const elster::TransferSettings kSettings{.manufacturerId = "M", .creationDate = "20260110"};

// A return the builder accepts. Each test changes its own copy in one respect or two, so a refusal
// can be traced to that change.
country::de::TradeTaxReturn trade_tax() {
  country::de::TradeTaxReturn r;
  r.year = 2025;
  r.description = "Fahrradreparatur";
  r.postcode = "10115";
  r.city = "Berlin";
  // The amounts show how cents become whole euros, by cutting towards zero: 123499 gives 1234,
  // -150 gives -1 and -99 gives 0.
  r.lines = {{"39", "Gewinn", 123499}, {"50", "Entgelte", -150}, {"87", "Grundbesitz", -99}};
  return r;
}

// Cuts the form out of the surrounding envelope, so that the tests don't depend on the rest of it.
// The 10 is the length of the closing tag, which is kept. A failed build is reported and yields an
// empty string.
std::string form_of(const Result<elster::DeclarationData>& data) {
  EXPECT_TRUE(data) << data.error();
  if (!data) return "";
  const auto begin = data->xml.find("<GewSt1A>");
  return data->xml.substr(begin, data->xml.find("</GewSt1A>") + 10 - begin);
}

TEST(ElsterTradeTax, the_return_becomes_the_main_form) {
  const auto data = build_trade_tax(trade_tax(), kSender, kSettings);
  EXPECT_EQ(form_of(data),
            "<GewSt1A><Allgemein><E4000101>A &amp; &lt;B&gt;</E4000101><E4000201>Fahrradreparatur</E4000201>"
            "</Allgemein><Rechtsform><E4001203>1</E4001203></Rechtsform><Ang_Gew_Betr><Betr_St>"
            "<E4001506>2</E4001506><E4001507>2</E4001507><E4001102>2</E4001102><E4001110>10115</E4001110>"
            "<E4001111>Berlin</E4001111></Betr_St></Ang_Gew_Betr><Gewinn><E4001703>1234</E4001703></Gewinn>"
            "<Hinz><P_8_Nr_1_Wj1><E4003202>-1</E4003202></P_8_Nr_1_Wj1></Hinz><Kuerz><Ehw><E4008701>0</E4008701>"
            "</Ehw></Kuerz></GewSt1A>");
  EXPECT_EQ(data->dataKindVersion, "GewSt_2025");
  auto began = trade_tax();
  began.beganOn = "01.03.2025";
  // Without lines the opening date is the last field, so the searched text can run right up to the
  // end of the form.
  began.lines.clear();
  EXPECT_NE(form_of(build_trade_tax(began, kSender, kSettings))
                .find("</Betr_St><Betr_Eroeff><E4002103>01.03.2025</E4002103></Betr_Eroeff></Ang_Gew_Betr></GewSt1A>"),
            std::string::npos);
}

TEST(ElsterTradeTax, other_years_stops_and_unknown_lines_are_refused_year_first) {
  auto later = trade_tax();
  later.year = 2026;
  // Both the year and the stop would be refused; the year's message is expected, which fixes the
  // order of the two checks.
  later.stops = {country::de::TradeTaxStop::not_trade};
  EXPECT_EQ(build_trade_tax(later, kSender, kSettings).error(),
            i18n::translate("core-accounting.elsterTradeTaxYear", {{"year", "2026"}}));
  auto stopped = trade_tax();
  stopped.stops = {country::de::TradeTaxStop::not_trade};
  EXPECT_EQ(build_trade_tax(stopped, kSender, kSettings).error(),
            i18n::translate("core-accounting.elsterTradeTaxIncomplete"));
  auto unknown = trade_tax();
  unknown.lines.push_back({"40", "", 1});
  EXPECT_EQ(build_trade_tax(unknown, kSender, kSettings).error(),
            i18n::translate("core-accounting.elsterTradeTaxIncomplete"));
}

}  // namespace
}  // namespace moraven::elster_filing
