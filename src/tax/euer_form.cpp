/*
 * Gives a Kennzahl its position among the form lines and finds the form line for a bookkeeping
 * category. Positions run through the income list and continue into the expense list, so both
 * share one sequence. A category is looked up in the profile's own mapping first and in the fixed
 * table second. The German texts are UTF-8 bytes written as escapes, and the table's views of them
 * last as long as the program.
 */
#include "tax/euer_form.hpp"

#include <algorithm>

namespace moraven::tax {

namespace {

// Shared by several categories below, so that they carry exactly the same label.
constexpr std::string_view work_equipment =
    "Kz 229 \xe2\x80\x93 Arbeitsmittel (z. B. B\xc3\xbc"
    "robedarf, Porto, Fachliteratur)";
// The literal is split after \x9c because a hex escape takes in every hex digit that follows, and
// the "b" of "brige" is one. Keep such splits when editing these texts, also before a, c, d, e, f
// and digits.
constexpr std::string_view other_expenses =
    "Kz 183 \xe2\x80\x93 \xc3\x9c"
    "brige unbeschr\xc3\xa4nkt abziehbare Betriebsausgaben";
constexpr std::string_view staff =
    "Kz 120 \xe2\x80\x93 Ausgaben f\xc3\xbcr eigenes Personal (z. B. Geh\xc3\xa4lter, L\xc3\xb6hne und "
    "Versicherungsbeitr\xc3\xa4ge)";
constexpr std::string_view taxable_income =
    "Kz 112 \xe2\x80\x93 Umsatzsteuerpflichtige Betriebseinnahmen (ohne solche zum erm\xc3\xa4\xc3\x9figten "
    "Steuersatz von 0 %)";

// Names are compared byte for byte, so a change of case, spelling or encoding stops a category
// from being found. Keep them unique: the lookup takes the first match and would not reach a
// second entry.
constexpr StandardCategoryLine standard_categories[] = {
    {"B\xc3\xbc"
     "ro",
     work_equipment},
    {"Fachliteratur", work_equipment},
    {"Porto & Versand", work_equipment},
    {"Arbeitsmittel", work_equipment},
    {"Fahrtkosten",
     "Kz 146 \xe2\x80\x93 Sonstige tats\xc3\xa4"
     "chliche Fahrtkosten ohne AfA und Zinsen (z. B. Reparaturen, Wartungen, Treibstoff)"},
    {"Darlehenszinsen",
     "Kz 234 \xe2\x80\x93 \xc3\x9c"
     "brige Schuldzinsen"},
    {"Bankgeb\xc3\xbc"
     "hren",
     other_expenses},
    {"Marketing", "Kz 224 \xe2\x80\x93 Werbekosten (z. B. Inserate, Werbespots, Plakate)"},
    {"Telefon & Internet",
     "Kz 280 \xe2\x80\x93 Aufwendungen f\xc3\xbcr Telekommunikation (z. B. Telefon, Internet)"},
    {"Versicherung",
     "Kz 223 \xe2\x80\x93 Beitr\xc3\xa4ge, Geb\xc3\xbc"
     "hren, Abgaben und Versicherungen (ohne solche f\xc3\xbcr Geb\xc3\xa4ude und Kfz)"},
    {"Miete & Pacht",
     "Kz 150 \xe2\x80\x93 Miete/Pacht f\xc3\xbcr Gesch\xc3\xa4"
     "ftsr\xc3\xa4ume und betrieblich genutzte Grundst\xc3\xbc"
     "cke"},
    {"Sonstige Raumkosten",
     "Kz 151 \xe2\x80\x93 Sonstige Aufwendungen f\xc3\xbcr betrieblich genutzte Grundst\xc3\xbc"
     "cke (ohne Schuldzinsen und AfA)"},
    {"Arbeitszimmer",
     "Kz 172 \xe2\x80\x93 Aufwendungen f\xc3\xbcr ein h\xc3\xa4usliches Arbeitszimmer, abziehbar: "
     "tats\xc3\xa4"
     "chliche Aufwendungen (\xc2\xa7 4 Abs. 5 S. 1 Nr. 6b EStG)"},
    {"Wareneinkauf",
     "Kz 100 \xe2\x80\x93 Waren, Rohstoffe und Hilfsstoffe einschlie\xc3\x9flich der Nebenkosten"},
    {"L\xc3\xb6hne & Geh\xc3\xa4lter", staff},
    {"Sozialabgaben", staff},
    {"Bewirtung Mitarbeiter", staff},
    {"Fremdleistungen", "Kz 110 \xe2\x80\x93 Bezogene Fremdleistungen"},
    {"Rechts- & Steuerberatung",
     "Kz 194 \xe2\x80\x93 Kosten f\xc3\xbcr Rechts- und Steuerberatung, Buchf\xc3\xbchrung"},
    {"Fortbildung", "Kz 281 \xe2\x80\x93 Fortbildungskosten (ohne Reisekosten)"},
    {"Miete & Leasing (ohne Kfz)",
     "Kz 222 \xe2\x80\x93 Miete/Leasing f\xc3\xbcr bewegliche Wirtschaftsg\xc3\xbcter (ohne Kfz)"},
    {"Sonstiges", other_expenses},
    {"Software", "Kz 228 \xe2\x80\x93 Laufende EDV-Kosten (z. B. Beratung, Wartung, Reparatur)"},
    {"Dienstleistungen", taxable_income},
    {"Warenverkauf", taxable_income},
    {"Provisionen", taxable_income},
    {"Lizenzen", taxable_income},
    {"Erstattungen", taxable_income},
    {"Sonstige Einnahmen", taxable_income},
    {"Anlagenverkauf",
     "Kz 102 \xe2\x80\x93 Ver\xc3\xa4u\xc3\x9f"
     "erung oder Entnahme von Anlageverm\xc3\xb6gen"},
};

}  // namespace

std::optional<std::size_t> euer_line_position(std::string_view kennzahl) {
  if (auto at = std::ranges::find(income_kennzahlen, kennzahl); at != income_kennzahlen.end())
    return static_cast<std::size_t>(at - income_kennzahlen.begin());
  // Expense positions start after the last income line: with 3 income lines, the first expense
  // line would be at 3. Adding an income line therefore moves every expense position. A Kennzahl
  // in both lists would get its income position.
  if (auto at = std::ranges::find(expense_kennzahlen, kennzahl); at != expense_kennzahlen.end())
    return income_kennzahlen.size() + static_cast<std::size_t>(at - expense_kennzahlen.begin());
  return std::nullopt;
}

// The span refers to the constant table, so callers may keep it.
std::span<const StandardCategoryLine> standard_category_lines() { return standard_categories; }

std::optional<std::string> category_euer_label(const records::AccountingProfile& profile,
                                               std::string_view category) {
  // An own entry with an empty text counts as not set and falls through to the standard table, so
  // clearing a label brings the standard one back.
  if (auto own = profile.euerFields.find(std::string(category));
      own != profile.euerFields.end() && !own->second.empty()) {
    return own->second;
  }
  for (const StandardCategoryLine& standard : standard_categories) {
    if (standard.category == category) return std::string(standard.label);
  }
  // A category in neither place has no label; the caller has to handle that, as there is no
  // catch-all line here.
  return std::nullopt;
}

}  // namespace moraven::tax
