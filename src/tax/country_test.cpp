/*
 * Pins down how free-text countries and VAT ids are read, with tables of inputs and expected
 * results. Folding is checked first because the world table is asked with folded names, while the
 * member-state lookup takes the text as typed. The later tests cover the functions that take
 * country and VAT id together: the prefix, the class and the foreign-EU checks. The expectations
 * do not stop a test, so a wrong row prints its input and the rows after it still run.
 */
#include "tax/country.hpp"

#include <gtest/gtest.h>

namespace moraven::tax {
namespace {

// Only German umlauts are spelled out: "Bélgica" is lowered but keeps its accent. A full stop
// leaves no blank behind, so "U.S.A." becomes "usa", and the no-break space U+00A0 counts as white
// space just like the tab.
TEST(FoldCountryName, lower_cases_spells_out_umlauts_and_collapses_blanks) {
  struct Case {
    std::string_view text;
    std::string_view folded;
  };
  for (const Case& c :
       {Case{"  Bundesrepublik   Deutschland. ", "bundesrepublik deutschland"},
        Case{"Österreich", "oesterreich"}, Case{"Großherzogtum", "grossherzogtum"},
        Case{"İSPANYA", "ispanya"}, Case{"Kıbrıs", "kibris"}, Case{"Bélgica", "bélgica"},
        Case{"U.S.A.", "usa"}, Case{"Königreich\u00a0der\tNiederlande", "koenigreich der niederlande"},
        Case{"", ""}}) {
    EXPECT_EQ(fold_country_name(c.text), c.folded) << c.text;
  }
}

// The result is the country code, not the VAT prefix, so "EL" gives "GR". Monaco gives "FR" under
// its name and its code. "Schweiz" and "Kanaren" are real places but give none, because they lie
// outside the EU VAT area. In "Bundesrepublik Deutschland ." the blank before the full stop must
// not stay behind and spoil the match.
TEST(CountryCodeOfName, finds_member_states_in_every_language_and_by_other_names) {
  struct Case {
    std::string_view text;
    std::optional<std::string> code;
  };
  for (const Case& c : {Case{"el", "GR"},
                        Case{"EL", "GR"},
                        Case{"Hellas", "GR"},
                        Case{"Griechenland", "GR"},
                        Case{"Monaco", "FR"},
                        Case{"MC", "FR"},
                        Case{"Nordirland", "XI"},
                        Case{"xi", "XI"},
                        Case{"Çekya", "CZ"},
                        Case{"Niemcy", "DE"},
                        Case{"D", "DE"},
                        Case{"de", "DE"},
                        Case{"Bundesrepublik Deutschland .", "DE"},
                        Case{"Países Bajos", "NL"},
                        Case{"Holland", "NL"},
                        Case{"Mađarska", "HU"},
                        Case{"İsveç", "SE"},
                        Case{"Schweiz", std::nullopt},
                        Case{"Kanaren", std::nullopt},
                        Case{"", std::nullopt}}) {
    EXPECT_EQ(country_code_of_name(c.text), c.code) << c.text;
  }
}

// Names pass through fold_country_name first, since the lookup expects the folded form. Folding
// keeps the é of "Réunion", so the accented and the plain spelling are two different keys and both
// have to be known.
TEST(WorldCountries, know_the_countries_and_territories_outside_the_vat_area) {
  struct Case {
    std::string_view name;
    std::string_view code;
  };
  for (const Case& c :
       {Case{"Schweiz", "CH"}, Case{"Switzerland", "CH"}, Case{"Suiza", "CH"}, Case{"Suisse", "CH"},
        Case{"İsviçre", "CH"}, Case{"Szwajcaria", "CH"}, Case{"Švicarska", "CH"},
        Case{"Vereinigtes Königreich", "GB"}, Case{"Birleşik Krallık", "GB"},
        Case{"Ujedinjeno Kraljevstvo", "GB"}, Case{"USA", "US"}, Case{"Kanaren", "IC"},
        Case{"La Reunion", "RE"}, Case{"Réunion", "RE"}, Case{"Kosovo", "XK"}, Case{"Hongkong", "HK"},
        Case{"Åland", "AX"}, Case{"Trinidad and Tobago", "TT"}}) {
    EXPECT_EQ(world_country_code(fold_country_name(c.name)), c.code) << c.name;
  }
  // Countries inside the VAT area must give none here. Monaco is covered by the member-state
  // lookup as France and so gets no code of its own.
  EXPECT_EQ(world_country_code(fold_country_name("Monaco")), std::nullopt);
  EXPECT_EQ(world_country_code(fold_country_name("Frankreich")), std::nullopt);
}

// A prefix is added only where one is missing: "u 123.456-78" is stripped to "U12345678" and then
// gets "AT", while "de 123 456 789" already has its own. Greece writes "EL" although its code is
// "GR". Northern Ireland keeps a "GB" that was typed and puts "XI" before bare digits. "USA" adds
// nothing, and an empty id stays empty instead of becoming a lone "FR".
TEST(NormalizeVatId, writes_the_id_with_its_country_prefix) {
  struct Case {
    std::string_view country;
    std::string_view vat_id;
    std::string_view normalized;
  };
  for (const Case& c :
       {Case{"Österreich", "u 123.456-78", "ATU12345678"}, Case{"Griechenland", "123456789", "EL123456789"},
        Case{"", "EL123456789", "EL123456789"}, Case{"Nordirland", "GB123456789", "GB123456789"},
        Case{"USA", "12-3", "123"}, Case{"Deutschland", "de 123 456 789", "DE123456789"},
        Case{"Frankreich", "", ""}, Case{"Nordirland", "123", "XI123"}}) {
    EXPECT_EQ(normalize_vat_id(c.country, c.vat_id), c.normalized) << c.country << " " << c.vat_id;
  }
}

// With no country given, the prefix of the VAT id decides, so "ATU12345678" alone gives an EU
// member. An XI id moves a partner in the United Kingdom to Northern Ireland, while a GB id leaves
// it a third country. The unlisted two-letter code "zz" counts as a third country, but the
// unlisted name "Atlantis" stays unknown.
TEST(CountryCodeForVat, classes_partners_by_country_and_vat_id) {
  struct Case {
    std::string_view country;
    std::string_view vat_id;
    CountryTaxClass expected;
  };
  // The flag has a meaning only for EU members and Northern Ireland, so it is false in these three
  // classes even when a VAT id is given, as in the first row.
  const CountryTaxClass germany{CountryClass::germany, false};
  const CountryTaxClass third{CountryClass::third_country, false};
  const CountryTaxClass unknown{CountryClass::unknown, false};
  for (const Case& c : {
           Case{"Deutschland", "DE123456789", germany},
           Case{"Monaco", "", {CountryClass::eu_member, false}},
           Case{"Monaco", "FR12345678901", {CountryClass::eu_member, true}},
           Case{"Österreich", "ATU12345678", {CountryClass::eu_member, true}},
           Case{"Nordirland", "XI123456789", {CountryClass::northern_ireland, true}},
           Case{"Nordirland", "GB123456789", {CountryClass::northern_ireland, false}},
           Case{"Vereinigtes Königreich", "XI123456789", {CountryClass::northern_ireland, true}},
           Case{"Vereinigtes Königreich", "GB123456789", third},
           Case{"ch", "", third},
           Case{"zz", "", third},
           Case{"", "ATU12345678", {CountryClass::eu_member, true}},
           Case{"", "", unknown},
           Case{"Atlantis", "", unknown},
           Case{"Kanaren", "", third},
           Case{"La Reunion", "", third},
           Case{"  Bundesrepublik   Deutschland. ", "", germany},
           Case{"el", "", {CountryClass::eu_member, false}},
       }) {
    EXPECT_EQ(country_code_for_vat(c.country, c.vat_id), c.expected) << c.country << " / " << c.vat_id;
  }
}

// Both ends of the length rule are tested with a valid prefix: "ATU123" has 6 bytes and
// "ATU123456789012" has 15. "CHE123456789" has a fitting length of 12 and fails on its prefix
// alone.
TEST(ForeignEuVatIds, need_seven_to_fourteen_bytes_and_a_foreign_member_prefix) {
  EXPECT_TRUE(is_foreign_eu_vat_id("ATU12345678"));
  EXPECT_TRUE(is_foreign_eu_vat_id("XI1234567"));
  EXPECT_FALSE(is_foreign_eu_vat_id("DE123456789"));
  EXPECT_FALSE(is_foreign_eu_vat_id("ATU123"));
  EXPECT_FALSE(is_foreign_eu_vat_id("ATU123456789012"));
  EXPECT_FALSE(is_foreign_eu_vat_id("CHE123456789"));
  EXPECT_TRUE(partner_vat_id_is_foreign_eu("Österreich", "ATU12345678"));
  EXPECT_TRUE(partner_vat_id_is_foreign_eu("Schweiz", "CHE123"));
  EXPECT_FALSE(partner_vat_id_is_foreign_eu("Deutschland", "DE123456789"));
  // The id would pass the check on its text alone, as an XI id does above; naming Northern Ireland
  // as the country turns the answer to false.
  EXPECT_FALSE(partner_vat_id_is_foreign_eu("Nordirland", "XI123456789"));
  EXPECT_FALSE(partner_vat_id_is_foreign_eu("", ""));
}

}  // namespace
}  // namespace moraven::tax
