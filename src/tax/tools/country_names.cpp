// Writes the country-name tables of the tax module (country_names_data.inc)
// from ICU's display names, so that the names in the seven interface
// languages come from a maintained source instead of being typed in.
//
//   g++ -std=c++20 -O1 country_names.cpp -licuuc -o country_names
//   ./country_names > ../country_names_data.inc
//
// For Hong Kong, Macao and Palestine ICU's short form is used (the standard
// form is the official long name); in English " & " is written " and ".
//
// The member states are the 27 states of the EU VAT area; the world table
// holds every other two-letter code that the program knows, including the
// territories of member states outside the VAT area (Canary Islands, Ceuta
// and Melilla, Åland, the French overseas departments) and Kosovo. Monaco is
// not listed: it counts as France.

#include <unicode/uloc.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::array<const char*, 7> languages = {"de", "en", "es", "fr", "tr", "pl", "hr"};

constexpr std::array<const char*, 27> member_states = {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "ES",
                                                       "FI", "FR", "GR", "HR", "HU", "IE", "IT", "LT", "LU",
                                                       "LV", "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK"};

constexpr std::array<const char*, 224> world = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AQ", "AR", "AS", "AU", "AW", "AX", "AZ", "BA",
    "BB", "BD", "BF", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ", "BR", "BS", "BT", "BV", "BW",
    "BY", "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CU",
    "CV", "CW", "CX", "DJ", "DM", "DO", "DZ", "EA", "EC", "EG", "EH", "ER", "ET", "FJ", "FK", "FM",
    "FO", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GS", "GT",
    "GU", "GW", "GY", "HK", "HM", "HN", "HT", "IC", "ID", "IL", "IM", "IN", "IO", "IQ", "IR", "IS",
    "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LB", "LC", "LI", "LK", "LR", "LS", "LY", "MA", "MD", "ME", "MF", "MG", "MH", "MK", "ML", "MM",
    "MN", "MO", "MP", "MQ", "MR", "MS", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE", "NF",
    "NG", "NI", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PM", "PN",
    "PR", "PS", "PW", "PY", "QA", "RE", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SG", "SH", "SJ",
    "SL", "SM", "SN", "SO", "SR", "SS", "ST", "SV", "SX", "SY", "SZ", "TC", "TD", "TF", "TG", "TH",
    "TJ", "TK", "TL", "TM", "TN", "TO", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY",
    "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "XK", "YE", "YT", "ZA", "ZM", "ZW"};

// ICU's short form where it has one ("Hongkong" rather than "Sonderverwaltungsregion
// Hongkong"), as people write it on an address.
std::string short_name(const char* code, const char* language) {
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open(U_ICUDATA_NAME "-region", language, &status);
  if (U_FAILURE(status)) return {};
  UResourceBundle* table = ures_getByKey(bundle, "Countries%short", nullptr, &status);
  std::string result;
  if (U_SUCCESS(status)) {
    int32_t length = 0;
    const UChar* name = ures_getStringByKey(table, code, &length, &status);
    if (U_SUCCESS(status) && length > 0) {
      char out[1024];
      int32_t out_length = 0;
      u_strToUTF8(out, sizeof out, &out_length, name, length, &status);
      if (U_SUCCESS(status)) result.assign(out, out_length);
    }
  }
  ures_close(table);
  ures_close(bundle);
  return result;
}

// The regions whose standard name is an official long form that nobody writes
// on an address; for them ICU's short form is the usual name.
bool prefers_short_name(std::string_view code) { return code == "HK" || code == "MO" || code == "PS"; }

std::string standard_name(const char* code, const char* language) {
  std::string locale = std::string("und_") + code;
  UChar buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_getDisplayCountry(locale.c_str(), language, buffer, 256, &status);
  if (U_FAILURE(status) || length <= 0) {
    std::fprintf(stderr, "no name for %s in %s\n", code, language);
    std::exit(1);
  }
  char out[1024];
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, sizeof out, &out_length, buffer, length, &status);
  if (U_FAILURE(status)) std::exit(1);
  return std::string(out, out_length);
}

std::string display_name(const char* code, const char* language) {
  if (prefers_short_name(code)) {
    if (std::string name = short_name(code, language); !name.empty()) return name;
  }
  std::string name = standard_name(code, language);
  // ICU writes "Bosnia & Herzegovina"; people write the word.
  if (std::string_view(language) == "en") {
    for (std::size_t at = name.find(" & "); at != std::string::npos; at = name.find(" & ", at)) {
      name.replace(at, 3, " and ");
    }
  }
  return name;
}

std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result + "\"";
}

template <std::size_t N>
void write_table(const char* name, const std::array<const char*, N>& codes) {
  std::printf("inline constexpr std::array<CountryNames, %zu> %s = {{\n", N, name);
  for (const char* code : codes) {
    std::printf("    {\"%s\", {", code);
    for (std::size_t i = 0; i < languages.size(); ++i) {
      std::printf("%s%s", i == 0 ? "" : ", ", quoted(display_name(code, languages[i])).c_str());
    }
    std::printf("}},\n");
  }
  std::printf("}};\n\n");
}

}  // namespace

int main() {
  std::printf("// Generated by src/tax/tools/country_names.cpp from ICU %s display names; do not edit.\n",
              U_ICU_VERSION);
  std::printf("// Names in the order de, en, es, fr, tr, pl, hr.\n\n");
  write_table("member_state_names", member_states);
  write_table("world_country_names", world);
  return 0;
}
