/*
 * Turns a computed trade-tax return into the ELSTER main form. Values are first collected in a map
 * from form path to text, then written out in the order of two fixed path tables, so the order of
 * the return's lines has no effect on the XML. A return that doesn't fit the form is refused as a
 * whole instead of being sent in part.
 */
#include "elster_filing/trade_tax_xml.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "elster/field_tree.hpp"
#include "elster/vat_return_xml.hpp"
#include "i18n/translate.hpp"

namespace moraven::elster_filing {

namespace {

struct LinePath {
  std::string_view line;
  std::string_view path;
};

// Links the line number of a computed return to its place in the form. The order of the entries is
// the order of the output, and entries under the same parent stand together.
constexpr std::array<LinePath, 15> kLinePaths{{
    {"39", "Gewinn/E4001703"},
    {"50", "Hinz/P_8_Nr_1_Wj1/E4003202"},
    {"53", "Hinz/P_8_Nr_1_Wj1/E4003502"},
    {"54", "Hinz/P_8_Nr_1_Wj1/E4004402"},
    {"55", "Hinz/P_8_Nr_1_Wj1/E4003602"},
    {"56", "Hinz/P_8_Nr_1_Wj1/E4003703"},
    {"57", "Hinz/P_8_Nr_1_Wj1/E4004103"},
    {"58", "Hinz/P_8_Nr_1_Wj2/E4003802"},
    {"61", "Hinz/P_8_Nr_1_Wj2/E4004102"},
    {"62", "Hinz/P_8_Nr_1_Wj2/E4005103"},
    {"63", "Hinz/P_8_Nr_1_Wj2/E4004203"},
    {"64", "Hinz/P_8_Nr_1_Wj2/E4004303"},
    {"65", "Hinz/P_8_Nr_1_Wj2/E4004702"},
    {"87", "Kuerz/Ehw/E4008701"},
    {"148", "VJ1_EZ/E4014801"},
}};

// `build_trade_tax` picks these paths by index, so moving an entry means changing the indices
// there too.
constexpr std::array<std::string_view, 9> kGeneralPaths{
    "Allgemein/E4000101",          "Allgemein/E4000201",          "Rechtsform/E4001203",
    "Ang_Gew_Betr/Betr_St/E4001506", "Ang_Gew_Betr/Betr_St/E4001507", "Ang_Gew_Betr/Betr_St/E4001102",
    "Ang_Gew_Betr/Betr_St/E4001110", "Ang_Gew_Betr/Betr_St/E4001111", "Ang_Gew_Betr/Betr_Eroeff/E4002103"};

}  // namespace

Result<elster::DeclarationData> build_trade_tax(const country::de::TradeTaxReturn& trade_tax,
                                                const elster::Sender& sender,
                                                const elster::TransferSettings& settings) {
  // The year is tested before the stops, so a 2026 return that also has stops reports the year.
  if (trade_tax.year != 2025) {
    return fail(i18n::translate("core-accounting.elsterTradeTaxYear", {{"year", std::to_string(trade_tax.year)}}));
  }
  const std::string incomplete = i18n::translate("core-accounting.elsterTradeTaxIncomplete");
  if (!trade_tax.stops.empty()) return fail(incomplete);

  std::map<std::string_view, std::string> values{
      {kGeneralPaths[0], sender.name},      {kGeneralPaths[1], trade_tax.description},
      {kGeneralPaths[2], "1"},              {kGeneralPaths[3], "2"},
      {kGeneralPaths[4], "2"},              {kGeneralPaths[5], "2"},
      {kGeneralPaths[6], trade_tax.postcode}, {kGeneralPaths[7], trade_tax.city}};
  if (trade_tax.beganOn) values[kGeneralPaths[8]] = *trade_tax.beganOn;
  for (const auto& line : trade_tax.lines) {
    const auto found = std::ranges::find(kLinePaths, std::string_view(line.line), &LinePath::line);
    // An unknown line fails the whole return; skipping it would file a form that lacks an amount.
    if (found == kLinePaths.end()) return fail(incomplete);
    values[found->path] = elster::whole_euros(line.cents);
  }

  std::vector<elster::FieldElement> elements;
  const auto take = [&](std::string_view path) {
    // Paths without a value are left out, such as the opening date when `beganOn` is unset.
    if (auto found = values.find(path); found != values.end()) elements.push_back({std::string(path), found->second});
  };
  for (const auto path : kGeneralPaths) take(path);
  for (const auto& [line, path] : kLinePaths) take(path);
  const std::string content = "<GewSt1A>" + elster::render_field_tree(elements) + "</GewSt1A>";
  return elster::build_declaration_data({"GewSt", "gewst", "20"}, 2025, content, "", std::nullopt, sender, settings);
}

}  // namespace moraven::elster_filing
