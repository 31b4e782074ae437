/*
 * Finds the country code for a name in several languages and derives the VAT class of a partner
 * from country and VAT id. Names are compared in the folded form made by fold_country_name, for
 * the tables as well as for the input. country_code_of_name searches the member states and special
 * codes, world_country_code the rest, and country_code_for_vat combines both with the prefix of
 * the VAT id. The lookup tables are folded once, on first use, and then shared by all calls.
 */
#include "tax/country.hpp"

#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "i18n/labels.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::tax {

namespace {

// The rows of the included tables take this shape, so it has to be declared before the include.
struct CountryNames {
  std::string_view code;
  std::array<std::string_view, 7> names;
};

#include "tax/country_names_data.inc"

struct OtherName {
  std::string_view code;
  std::string_view name;
};

// Usual other names of the member states and the two special codes, after
// the names of the table; searched in this order.
constexpr OtherName member_state_other_names[] = {
    {"BG", "Republik Bulgarien"},
    {"BG", "Republic of Bulgaria"},
    {"BG", "България"},
    {"CY", "Republik Zypern"},
    {"CY", "Republic of Cyprus"},
    {"CY", "Κύπρος"},
    {"EE", "Republik Estland"},
    {"EE", "Republic of Estonia"},
    {"EE", "Eesti"},
    {"FI", "Republik Finnland"},
    {"FI", "Republic of Finland"},
    {"FI", "Suomi"},
    {"HR", "Republik Kroatien"},
    {"HR", "Republic of Croatia"},
    {"LT", "Republik Litauen"},
    {"LT", "Republic of Lithuania"},
    {"LT", "Lietuva"},
    {"LV", "Republik Lettland"},
    {"LV", "Republic of Latvia"},
    {"MT", "Republik Malta"},
    {"MT", "Republic of Malta"},
    {"SI", "Republik Slowenien"},
    {"SI", "Republic of Slovenia"},
    {"SK", "Slovak Republic"},
    {"SK", "Slowakische Republik"},
    {"SK", "Slovensko"},
    {"RO", "Republik Rumänien"},
    {"RO", "România"},
    {"AT", "Republik Österreich"},
    {"AT", "Republic of Austria"},
    {"BE", "Königreich Belgien"},
    {"BE", "Kingdom of Belgium"},
    {"BE", "België"},
    {"CZ", "Tschechische Republik"},
    {"CZ", "Czech Republic"},
    {"CZ", "Tschechei"},
    {"CZ", "Česko"},
    {"CZ", "Česká republika"},
    {"DE", "D"},
    {"DE", "BRD"},
    {"DE", "Bundesrepublik Deutschland"},
    {"DE", "Federal Republic of Germany"},
    {"DK", "Königreich Dänemark"},
    {"DK", "Kingdom of Denmark"},
    {"DK", "Danmark"},
    {"ES", "Königreich Spanien"},
    {"ES", "Kingdom of Spain"},
    {"FR", "Französische Republik"},
    {"FR", "French Republic"},
    {"GR", "Hellenische Republik"},
    {"GR", "Hellenic Republic"},
    {"GR", "Hellas"},
    {"GR", "Ελλάδα"},
    {"IE", "Republik Irland"},
    {"IE", "Republic of Ireland"},
    {"IE", "Éire"},
    {"IT", "Italienische Republik"},
    {"IT", "Italian Republic"},
    {"LU", "Großherzogtum Luxemburg"},
    {"LU", "Grand Duchy of Luxembourg"},
    {"LU", "Lëtzebuerg"},
    {"NL", "Holland"},
    {"NL", "Königreich der Niederlande"},
    {"NL", "Kingdom of the Netherlands"},
    {"NL", "The Netherlands"},
    {"NL", "Nederland"},
    {"PL", "Republik Polen"},
    {"PL", "Republic of Poland"},
    {"PT", "Portugiesische Republik"},
    {"PT", "Portuguese Republic"},
    {"SE", "Königreich Schweden"},
    {"SE", "Kingdom of Sweden"},
    {"SE", "Sverige"},
    {"HU", "Magyarország"},
    {"MC", "MC"},
    {"MC", "Monaco"},
    {"MC", "Mónaco"},
    {"MC", "Monako"},
    {"XI", "XI"},
    {"XI", "Nordirland"},
    {"XI", "Northern Ireland"},
    {"XI", "Irlanda del Norte"},
    {"XI", "Irlande du Nord"},
    {"XI", "Kuzey İrlanda"},
    {"XI", "Irlandia Północna"},
    {"XI", "Sjeverna Irska"},
};

// Usual other names of countries outside the VAT area; they come before the
// names of the world table.
constexpr OtherName world_other_names[] = {
    {"GB", "Großbritannien"},
    {"GB", "Great Britain"},
    {"GB", "England"},
    {"GB", "Schottland"},
    {"GB", "Scotland"},
    {"GB", "Wales"},
    {"GB", "UK"},
    {"US", "Vereinigte Staaten von Amerika"},
    {"US", "United States of America"},
    {"US", "USA"},
    {"US", "Amerika"},
    {"US", "America"},
    {"CN", "Volksrepublik China"},
    {"HK", "Hongkong"},
    {"HK", "Hong Kong"},
    {"TR", "Turkey"},
    {"IC", "Kanaren"},
    {"IC", "Islas Canarias"},
    {"IC", "Kanarski otoci"},
    {"EA", "Ceuta"},
    {"EA", "Melilla"},
    {"AX", "Åland"},
    {"AX", "Aland"},
    {"AX", "Ahvenanmaa"},
    {"RE", "La Reunion"},
    {"GF", "Guyane"},
};

// The folded name is owned, but the code is only a view, so the table text it points to must last
// as long as the list.
struct NamedCode {
  std::string folded;
  std::string_view code;
};

// The member-state table and its other names, folded once, in search order.
const std::vector<NamedCode>& member_state_search_list() {
  // Built on the first call; the language makes that initialisation safe across threads. The order
  // counts, because the search stops at the first match.
  static const std::vector<NamedCode> list = [] {
    std::vector<NamedCode> names;
    for (const CountryNames& row : member_state_names) {
      // The code is entered as a name of its own, which is how "nl" is found as well as "Holland".
      names.push_back({fold_country_name(row.code), row.code});
      for (std::string_view name : row.names) names.push_back({fold_country_name(name), row.code});
    }
    // Here only the name is entered, not the code. A code that should be found through this list
    // needs its own entry, as MC and XI have.
    for (const OtherName& other : member_state_other_names)
      names.push_back({fold_country_name(other.name), other.code});
    return names;
  }();
  return list;
}

const std::unordered_map<std::string, std::string_view>& world_country_map() {
  static const std::unordered_map<std::string, std::string_view> map = [] {
    std::unordered_map<std::string, std::string_view> names;
    // emplace keeps the first entry for a key, so these names win over an equal one in the world
    // table, and an earlier row there wins over a later one.
    for (const OtherName& other : world_other_names) names.emplace(fold_country_name(other.name), other.code);
    for (const CountryNames& row : world_country_names) {
      for (std::string_view name : row.names) names.emplace(fold_country_name(name), row.code);
    }
    return names;
  }();
  return map;
}

// Looks the first two characters up as a country, so the special rules of country_code_of_name
// hold here too: EL gives GR and MC gives FR.
std::optional<std::string> code_of_vat_prefix(std::string_view vat_id) {
  if (character_count(vat_id) < 2) return std::nullopt;
  return country_code_of_name(leading_characters(vat_id, 2));
}

bool is_ascii_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

// Expects a code that country_code_of_name can return, because everything except DE and XI is
// classed as an EU member. For a member the second value says whether anything is left of the VAT
// id after normalising.
CountryTaxClass class_of_code(std::string_view code, std::string_view country, std::string_view vat_id) {
  if (code == "DE") return {CountryClass::germany, false};
  std::string normalized = normalize_vat_id(country, vat_id);
  if (code == "XI") {
    // For Northern Ireland an id of the form GB or UK does not count. With country XI, "123456789"
    // becomes "XI123456789" and gives true, while "GB123456789" stays as it is and gives false.
    bool flag = normalized.size() >= 2 && !normalized.starts_with("GB") && !normalized.starts_with("UK");
    return {CountryClass::northern_ireland, flag};
  }
  return {CountryClass::eu_member, !normalized.empty()};
}

}  // namespace

// Folds spelling variants to one key: lower case, umlauts written out, points removed and each run
// of white space made a single blank. " Großherzogtum  Luxemburg" becomes "grossherzogtum
// luxemburg", and "U.S.A." becomes "usa". Changing a rule changes the table keys along with the
// input, since both pass through here.
std::string fold_country_name(std::string_view text) {
  std::string lower = i18n::lower_case(text);
  std::string folded;
  folded.reserve(lower.size());
  // The blank is held back until another piece follows, so none is written at the start or the
  // end.
  bool pending_blank = false;
  std::string_view rest = lower;
  auto put = [&](std::string_view piece) {
    if (pending_blank && !folded.empty()) folded += ' ';
    pending_blank = false;
    folded += piece;
  };
  while (!rest.empty()) {
    if (std::size_t space = white_space_length(rest); space > 0) {
      pending_blank = true;
      rest.remove_prefix(space);
      continue;
    }
    static constexpr std::pair<std::string_view, std::string_view> replacements[] = {
        {"\xc4\xb1", "i"},  // dotless i
        {"\xcc\x87", ""},   // combining dot above, left by a lower-cased dotted capital I
        {"\xc3\xa4", "ae"}, {"\xc3\xb6", "oe"}, {"\xc3\xbc", "ue"}, {"\xc3\x9f", "ss"}, {".", ""}};
    bool replaced = false;
    for (const auto& [from, to] : replacements) {
      if (rest.starts_with(from)) {
        // A piece replaced by nothing must not go through put, which would write the waiting blank
        // with no text after it: "D ." folds to "d".
        if (!to.empty()) put(to);
        rest.remove_prefix(from.size());
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    // Copies one byte at a time. Characters without a replacement, such as é or Greek letters,
    // arrive complete because their bytes follow one another unchanged.
    put(rest.substr(0, 1));
    rest.remove_prefix(1);
  }
  return folded;
}

std::optional<std::string> country_code_of_name(std::string_view text) {
  std::string folded = fold_country_name(text);
  // EL is the VAT prefix of Greece, not its country code, so it is answered before the list is
  // searched.
  if (folded == "el") return "GR";
  for (const NamedCode& entry : member_state_search_list()) {
    // Monaco is reported as FR, so callers treat it like France and never see MC.
    if (entry.folded == folded) return entry.code == "MC" ? std::string("FR") : std::string(entry.code);
  }
  return std::nullopt;
}

// The name must already be folded: "usa" is found, "USA" is not. The result points into table
// text, so it does not depend on the argument's lifetime.
std::optional<std::string_view> world_country_code(std::string_view folded_name) {
  const auto& map = world_country_map();
  auto found = map.find(std::string(folded_name));
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// Reduces the id to ASCII letters and digits and makes sure it carries a country prefix where one
// can be found. A prefix in the id itself comes first, then the country: "Republik Österreich"
// with "U 1234-5678" gives "ATU12345678". An unknown country leaves the cleaned id without a
// prefix, and an empty id stays empty.
std::string normalize_vat_id(std::string_view country, std::string_view vat_id) {
  std::string cleaned;
  for (char c : vat_id) {
    if (c >= 'a' && c <= 'z')
      cleaned += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      cleaned += c;
  }
  std::string prefix;
  std::string_view rest;
  if (std::optional<std::string> code =
          cleaned.size() >= 2 ? country_code_of_name(std::string_view(cleaned).substr(0, 2)) : std::nullopt) {
    prefix = *code;
    rest = std::string_view(cleaned).substr(2);
  } else {
    std::optional<std::string> country_code = country_code_of_name(country);
    // A British prefix under country XI is returned as written. class_of_code depends on this, as
    // it looks for exactly those letters.
    if (!country_code || cleaned.empty() ||
        (*country_code == "XI" && (cleaned.starts_with("GB") || cleaned.starts_with("UK")))) {
      return cleaned;
    }
    prefix = *country_code;
    rest = cleaned;
  }
  // The lookup works with GR, but VAT ids of Greece begin with EL, so "gr 123456789" and "el
  // 123456789" both end as "EL123456789".
  if (prefix == "GR") prefix = "EL";
  return prefix + std::string(rest);
}

// Asks three sources in a fixed order: the country as a member state, then the country as any
// other one, and the VAT prefix only when the country says nothing. "USA" therefore stays a third
// country even with an id that begins with FR, whereas an empty country with the same id is an EU
// member.
CountryTaxClass country_code_for_vat(std::string_view country, std::string_view vat_id) {
  std::string_view id = trim_white_space(vat_id);
  std::string folded = fold_country_name(country);
  std::optional<std::string> candidate;
  // Any two letters are taken as a country code without a check against a table, so an unassigned
  // pair also ends as a third country.
  if (folded.size() == 2 && is_ascii_lower_letter(folded[0]) && is_ascii_lower_letter(folded[1])) {
    candidate =
        std::string{static_cast<char>(folded[0] - 'a' + 'A'), static_cast<char>(folded[1] - 'a' + 'A')};
  } else if (std::optional<std::string_view> world = world_country_code(folded)) {
    candidate = std::string(*world);
  }
  // This must come before the candidate is used: "fr" has also become the candidate FR by now and
  // would otherwise be classed as a third country.
  if (std::optional<std::string> member = country_code_of_name(country))
    return class_of_code(*member, country, id);
  if (candidate) {
    // Businesses in Northern Ireland may give the United Kingdom as their country, so an XI prefix
    // overrides it. Both codes are tested because a typed "UK" stays UK, while "England" is mapped
    // to GB.
    if ((*candidate == "GB" || *candidate == "UK") && character_count(id) >= 3 &&
        code_of_vat_prefix(id) == "XI") {
      return class_of_code("XI", country, id);
    }
    return {CountryClass::third_country, false};
  }
  if (std::optional<std::string> prefix = code_of_vat_prefix(id)) return class_of_code(*prefix, country, id);
  return {CountryClass::unknown, false};
}

// Judges by length in bytes and by prefix alone; the characters after the prefix are not examined.
// An XI id passes as well, since only DE is excluded.
bool is_foreign_eu_vat_id(std::string_view text) {
  if (text.size() < 7 || text.size() > 14) return false;
  std::optional<std::string> code = code_of_vat_prefix(text);
  return code && *code != "DE";
}

bool partner_vat_id_is_foreign_eu(std::string_view country, std::string_view vat_id) {
  CountryTaxClass tax_class = country_code_for_vat(country, vat_id);
  // Germany, Northern Ireland and an unknown country end here with false, whatever the id says.
  if (tax_class.countryClass != CountryClass::eu_member &&
      tax_class.countryClass != CountryClass::third_country) {
    return false;
  }
  // The id can contradict the country: a partner in France with "DE 123456789" normalises to a
  // German number and is not foreign.
  std::string normalized = normalize_vat_id(country, vat_id);
  return normalized.size() < 2 || !normalized.starts_with("DE");
}

}  // namespace moraven::tax
