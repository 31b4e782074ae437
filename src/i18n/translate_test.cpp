/*
 * Checks the plural rules, the filling of placeholders, the fallback of lookups and the
 * conversions between languages, codes and indexes. The first two are tables with one row per
 * case. Tests that depend on the interface language reset it first, since it is shared by the
 * whole process.
 */
#include "i18n/translate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/catalog.hpp"

namespace moraven::i18n {
namespace {

struct PluralCase {
  Language language;
  std::uint64_t count;
  PluralCategory expected;
};

TEST(PluralRules, choose_the_category_of_each_language) {
  // The rows sit at the edges of the rules. Polish 12, 13, 14 and 112 are "many" despite ending in
  // 2 to 4, and 21 is "many" in Polish but "one" in Croatian. French alone counts 0 as "one".
  const std::vector<PluralCase> cases = {
      {Language::de, 0, PluralCategory::other},  {Language::de, 1, PluralCategory::one},
      {Language::de, 2, PluralCategory::other},  {Language::en, 1, PluralCategory::one},
      {Language::en, 21, PluralCategory::other}, {Language::es, 1, PluralCategory::one},
      {Language::tr, 0, PluralCategory::other},  {Language::fr, 0, PluralCategory::one},
      {Language::fr, 1, PluralCategory::one},    {Language::fr, 2, PluralCategory::other},
      {Language::pl, 1, PluralCategory::one},    {Language::pl, 2, PluralCategory::few},
      {Language::pl, 3, PluralCategory::few},    {Language::pl, 4, PluralCategory::few},
      {Language::pl, 22, PluralCategory::few},   {Language::pl, 104, PluralCategory::few},
      {Language::pl, 0, PluralCategory::many},   {Language::pl, 5, PluralCategory::many},
      {Language::pl, 11, PluralCategory::many},  {Language::pl, 12, PluralCategory::many},
      {Language::pl, 13, PluralCategory::many},  {Language::pl, 14, PluralCategory::many},
      {Language::pl, 21, PluralCategory::many},  {Language::pl, 112, PluralCategory::many},
      {Language::pl, 1000, PluralCategory::many}, {Language::hr, 1, PluralCategory::one},
      {Language::hr, 21, PluralCategory::one},   {Language::hr, 101, PluralCategory::one},
      {Language::hr, 11, PluralCategory::other}, {Language::hr, 111, PluralCategory::other},
      {Language::hr, 2, PluralCategory::few},    {Language::hr, 24, PluralCategory::few},
      {Language::hr, 102, PluralCategory::few},  {Language::hr, 12, PluralCategory::other},
      {Language::hr, 14, PluralCategory::other}, {Language::hr, 5, PluralCategory::other},
      {Language::hr, 0, PluralCategory::other},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports each failing row; the code and count
  // tell which row it was.
  for (const auto& c : cases)
    EXPECT_EQ(plural_category(c.language, c.count), c.expected)
        << language_code(c.language) << " " << c.count;
}

// The values are kept in a vector, so these cases go through the span overload.
struct FillCase {
  std::string text;
  std::vector<Placeholder> values;
  std::string expected;
};

TEST(FillPlaceholders, replaces_named_tokens_pair_by_pair) {
  // The two rows ending in "BB" and "AA" show that text inserted by the first value is filled by
  // the second. The row giving "{a}{a}" shows that a value does not expand its own insertions.
  // Doubled braces are no escape: only the inner {a} of "{{a}}" is replaced, which leaves "{5}".
  const std::vector<FillCase> cases = {
      {"no values", {}, "no values"},
      {"{a} and {a}", {{"a", "x"}}, "x and x"},
      {"{a} in {year}", {{"a", 1}}, "1 in {year}"},
      {"{a}", {{"b", "unused"}}, "{a}"},
      {"{a}{b}", {{"a", "{b}"}, {"b", "B"}}, "BB"},
      {"{b}{a}", {{"b", "{a}"}, {"a", "A"}}, "AA"},
      {"{a}", {{"a", "{a}{a}"}}, "{a}{a}"},
      {"{{a}}", {{"a", 5}}, "{5}"},
      {"{amount} €", {{"amount", std::string("12,34")}}, "12,34 €"},
      {"", {{"a", "x"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.values), c.expected) << c.text;
}

// The key must stay absent from each catalog, German included, because a hit in either lookup step
// would hide the final fallback.
TEST(Translate, falls_back_to_the_key_when_no_catalog_has_it) {
  for (Language language : all_languages)
    EXPECT_EQ(translate(language, "core-storage.noSuchMessageAnywhere"), "core-storage.noSuchMessageAnywhere");
}

// The wording is pinned here and in the next test, so a change to this catalog entry has to be
// made in both.
TEST(Translate, gives_the_german_text_in_german) {
  EXPECT_EQ(translate(Language::de, "core-storage.configFolderMissing"),
            "Der Konfigurationsordner der App ist nicht verfügbar.");
}

TEST(Translate, uses_german_while_no_language_is_chosen) {
  reset_interface_language();
  EXPECT_FALSE(chosen_language().has_value());
  EXPECT_EQ(interface_language(), Language::de);
  EXPECT_EQ(translate("core-storage.configFolderMissing"), "Der Konfigurationsordner der App ist nicht verfügbar.");
}

// 7 is the first index after Croatian, and 255 is the value stored while nothing is chosen, which
// is how the start-up state comes to read as German.
TEST(Translate, treats_an_index_past_the_last_language_as_german) {
  EXPECT_EQ(language_from_index(7), Language::de);
  EXPECT_EQ(language_from_index(255), Language::de);
  EXPECT_EQ(language_from_index(6), Language::hr);
}

// After the round trip come near misses: the whole code is compared, so another case, a trailing
// space or an extra letter is refused.
TEST(Translate, reads_exactly_the_seven_language_codes) {
  for (Language language : all_languages) EXPECT_EQ(language_from_code(language_code(language)), language);
  for (std::string_view bad : {"it", "DE", "De", "", "de ", "deu"}) EXPECT_FALSE(language_from_code(bad)) << bad;
}

// The key doubles as the template: its lookup finds nothing and returns the key, whose {error}
// token is then filled. This tests lookup and filling together without depending on a catalog's
// wording.
TEST(Translate, fills_placeholders_of_the_looked_up_text) {
  reset_interface_language();
  EXPECT_EQ(translate("core-storage.unknownForFill {error}", {{"error", "x"}}), "core-storage.unknownForFill x");
}

}  // namespace
}  // namespace moraven::i18n
