#pragma once
// Where a business partner sits, for VAT: a two-letter code and a class
// (Germany, other EU member state, Northern Ireland, third country, unknown)
// read from the free-text country and VAT id that users type in any of the
// interface languages, and the VAT id written with its country prefix.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moraven::tax {

enum class CountryClass : std::uint8_t {
  germany = 0,
  eu_member = 1,  // Monaco counts as France
  northern_ireland = 2,
  third_country = 3,
  unknown = 4,
  no_recipient = 255,  // used by callers when no recipient is named
};

// The class and its flag: for an EU partner, that a VAT id is on record; for
// Northern Ireland, that the id is an XI id rather than a British one.
struct CountryTaxClass {
  CountryClass countryClass = CountryClass::unknown;
  bool flag = false;
  friend bool operator==(const CountryTaxClass&, const CountryTaxClass&) = default;
};

// Lower case, dotless and dotted i unified, German umlauts and ß spelled
// out, full stops removed, runs of white space made one blank.
std::string fold_country_name(std::string_view text);

// The code of a member state (or "XI") named in any of the seven languages or
// by one of its usual other names; none for any other country.
std::optional<std::string> country_code_of_name(std::string_view text);

// The code of a country outside the EU VAT area named by its folded name.
std::optional<std::string_view> world_country_code(std::string_view folded_name);

// Letters and digits only, upper case, with the country prefix ("EL" for Greece).
std::string normalize_vat_id(std::string_view country, std::string_view vat_id);

CountryTaxClass country_code_for_vat(std::string_view country, std::string_view vat_id);

// 7 to 14 bytes beginning with the code of a member state other than Germany.
bool is_foreign_eu_vat_id(std::string_view text);

bool partner_vat_id_is_foreign_eu(std::string_view country, std::string_view vat_id);

}  // namespace moraven::tax
