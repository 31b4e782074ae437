#pragma once
// The standard labels of the EÜR lines that the mapping uses beside the
// category lines and the allowance lines, and the choice of one label per
// Kennzahl when several labels name it.

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "accounting/euer_lines.hpp"

namespace moraven::accounting {

namespace euer_label {
inline constexpr std::string_view kz102 = "Kz 102 – Veräußerung oder Entnahme von Anlagevermögen";
inline constexpr std::string_view kz103 =
    "Kz 103 – Umsatzsteuerfreie, nicht umsatzsteuerbare Betriebseinnahmen sowie Betriebseinnahmen nach § 13b "
    "UStG";
inline constexpr std::string_view kz111 =
    "Kz 111 – Betriebseinnahmen als umsatzsteuerlicher Kleinunternehmer (§ 19 Abs. 1 UStG)";
inline constexpr std::string_view kz119 =
    "Kz 119 – davon nicht steuerbare Umsätze sowie Umsätze nach § 19 Abs. 2 Satz 1 Nr. 1 und 2 sowie Satz 2 "
    "UStG";
inline constexpr std::string_view kz140 =
    "Kz 140 – Vereinnahmte Umsatzsteuer sowie Umsatzsteuer auf unentgeltliche Wertabgaben";
inline constexpr std::string_view kz141 =
    "Kz 141 – Vom Finanzamt erstattete und ggf. verrechnete Umsatzsteuer";
inline constexpr std::string_view kz164 = "Kz 164 – Geschenke, nicht abziehbar (§ 4 Abs. 5 S. 1 Nr. 1 EStG)";
inline constexpr std::string_view kz165 =
    "Kz 165 – Bewirtungsaufwendungen, nicht abziehbar (§ 4 Abs. 5 S. 1 Nr. 2 EStG)";
inline constexpr std::string_view kz168 =
    "Kz 168 – Sonstige beschränkt abziehbare Betriebsausgaben, nicht abziehbar: Gewerbesteuer (§ 4 Abs. 5b "
    "EStG)";
inline constexpr std::string_view kz174 = "Kz 174 – Geschenke, abziehbar";
inline constexpr std::string_view kz175 = "Kz 175 – Bewirtungsaufwendungen, abziehbar";
inline constexpr std::string_view kz185 = "Kz 185 – Gezahlte und nach § 15 UStG abziehbare Vorsteuerbeträge";
inline constexpr std::string_view kz186 =
    "Kz 186 – An das Finanzamt gezahlte und ggf. verrechnete Umsatzsteuer";
inline constexpr std::string_view kz232 =
    "Kz 232 – Schuldzinsen zur Finanzierung von Anschaffungs- und Herstellungskosten von "
    "Wirtschaftsgütern des Anlagevermögens (ohne häusliches Arbeitszimmer)";
// Where the flat rate and the actual costs of a home office meet on one line.
inline constexpr std::string_view merged_home_office =
    "Kz 172 – Aufwendungen für ein häusliches Arbeitszimmer, abziehbar (§ 4 Abs. 5 S. 1 Nr. 6b EStG)";
}  // namespace euer_label

struct CategoryLine {
  std::string_view category;
  std::string_view label;
};

inline constexpr std::array<CategoryLine, 3> car_cost_lines = {{
    {"Kfz-Leasing", "Kz 144 – Kfz-Kosten: Leasingkosten"},
    {"Kfz-Steuer & Versicherung", "Kz 145 – Kfz-Kosten: Steuern, Versicherungen und Maut"},
    {"Kfz-Betriebskosten",
     "Kz 146 – Sonstige tatsächliche Fahrtkosten ohne AfA und Zinsen (z. B. Reparaturen, Wartungen, "
     "Treibstoff)"},
}};

// The line of a car-cost category, or none for any other category.
const CategoryLine* car_cost_line(std::string_view category);

struct DepreciationLine {
  std::string_view kennzahl;
  std::string_view label;
};

// The write-offs by their Kennzahl, then the book values of assets that left.
inline constexpr std::array<DepreciationLine, 4> depreciation_lines = {{
    {"130", "Kz 130 – AfA auf bewegliche Wirtschaftsgüter"},
    {"131", "Kz 131 – AfA auf immaterielle Wirtschaftsgüter"},
    {"132", "Kz 132 – Aufwendungen für geringwertige Wirtschaftsgüter nach § 6 Abs. 2 EStG"},
    {"135", "Kz 135 – Restbuchwerte der ausgeschiedenen Anlagegüter"},
}};

// The lines under one label per Kennzahl: where several labels name the
// same Kennzahl, their amounts and items are joined under the standard
// label, or under "Kz NNN" when they describe different things. Labels
// without a known Kennzahl stay as they are.
std::map<std::string, EuerLineEntry> canonical_lines(std::map<std::string, EuerLineEntry> working);

}  // namespace moraven::accounting
