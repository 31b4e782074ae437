/*
 * Checks the embedded catalogs against keys.txt, against each other and against texts fixed in
 * this file. Tests on the order of entries go through entries_of(), because the map from catalog()
 * keeps no order. The helpers reduce a message to sets of placeholder or category names, which can
 * then be compared across languages whatever their order in the text. An unreadable document is a
 * test failure in entries_of(), whereas catalog() would abort the whole test program.
 */
#include "i18n/catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "i18n/translate.hpp"

namespace moraven::i18n {
namespace {

// The path is joined from a macro that the build must define as a string literal. A file that
// cannot be opened gives an empty list, which the size check in the first test catches.
std::vector<std::string> key_list() {
  std::ifstream in(std::string(MORAVEN_I18N_CATALOG_DIR) + "/keys.txt");
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) keys.push_back(line);
  return keys;
}

// Parses the document afresh on each call. EXPECT_TRUE lets the test go on after a read error, so
// an empty list stands in for the entries, and error() is evaluated only when the check fails.
std::vector<CatalogEntry> entries_of(Language language) {
  auto entries = parse_catalog(embedded_catalog(language));
  EXPECT_TRUE(entries.has_value()) << language_code(language) << ": " << entries.error();
  return entries ? *entries : std::vector<CatalogEntry>{};
}

// Collects the names between braces that consist of letters and digits alone. "{day}.{month}"
// gives day and month; "{}" and "{a-b}" give nothing. A name used twice counts once.
std::set<std::string> placeholders_in(std::string_view text) {
  std::set<std::string> names;
  // The search resumes one character after the opening brace, not after the closing one, so a
  // stray brace does not hide a later name. In "{a{b}" the first round sees "a{b" and rejects it,
  // the second starts at the inner brace and finds "b".
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    std::size_t close = text.find('}', open);
    // Without a closing brace after this point no later opening brace can have one either.
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(open + 1, close - open - 1);
    bool word = !name.empty();
    // The cast matters for UTF-8 text: where char is signed, its bytes above 127 are negative, and
    // isalnum() is undefined for such values.
    for (char c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) word = false;
    if (word) names.insert(std::string(name));
  }
  return names;
}

// For a plural the result is the union over the forms it has. Languages carry different sets of
// forms, so a comparison form by form would not work, while the union can be compared between,
// say, German and Polish.
std::set<std::string> placeholders_of(const Message& message) {
  if (const auto* text = std::get_if<std::string>(&message)) return placeholders_in(*text);
  const auto& plural = std::get<PluralText>(message);
  std::set<std::string> names;
  // The loop runs over pointers to avoid copying the forms: *form is the optional, **form its
  // text.
  for (const auto* form : {&plural.one, &plural.few, &plural.many, &plural.other})
    if (*form) names.merge(placeholders_in(**form));
  return names;
}

std::set<std::string> categories_of(const PluralText& plural) {
  std::set<std::string> names;
  if (plural.one) names.insert("one");
  if (plural.few) names.insert("few");
  if (plural.many) names.insert("many");
  if (plural.other) names.insert("other");
  return names;
}

// The plural forms each language's entries must carry, neither more nor fewer. Polish has "many"
// and no "other", Croatian has "few" and "other". There is no default label, so compilers that
// warn about unhandled enumerators can point out a newly added language.
std::set<std::string> categories_used(Language language) {
  switch (language) {
    case Language::de:
    case Language::en:
    case Language::es:
    case Language::fr:
    case Language::tr: return {"one", "other"};
    case Language::pl: return {"one", "few", "many"};
    case Language::hr: return {"one", "few", "other"};
  }
  // Reached only by a value without a case above; the empty set then matches no plural entry that
  // has a form.
  return {};
}

// Counts the keys by the part before the first dot. The seven counts add up to the 1459 asserted
// first, so a key added to or removed from keys.txt needs both numbers changed.
TEST(Catalogs, the_key_list_has_every_namespace_in_order) {
  std::vector<std::string> keys = key_list();
  ASSERT_EQ(keys.size(), 1459u);
  std::map<std::string, int> per_namespace;
  // A key without a dot is counted whole, as a namespace of its own, and so fails the comparison
  // below.
  for (const auto& key : keys) ++per_namespace[key.substr(0, key.find('.'))];
  EXPECT_EQ(per_namespace, (std::map<std::string, int>{{"core-account", 54},
                                                        {"core-accounting", 303},
                                                        {"core-format", 5},
                                                        {"core-labels", 115},
                                                        {"core-mail", 168},
                                                        {"core-receipts", 444},
                                                        {"core-storage", 370}}));
}

TEST(Catalogs, every_catalog_holds_exactly_the_listed_keys_in_order) {
  std::vector<std::string> keys = key_list();
  for (Language language : all_languages) {
    std::vector<std::string> found;
    for (const auto& entry : entries_of(language)) found.push_back(entry.key);
    // The sets serve the two membership checks, which name each missing or unlisted key; the
    // vectors keep the order for the last check.
    std::set<std::string> listed(keys.begin(), keys.end()), present(found.begin(), found.end());
    for (const auto& key : keys)
      EXPECT_TRUE(present.contains(key)) << language_code(language) << " misses " << key;
    for (const auto& key : found)
      EXPECT_TRUE(listed.contains(key)) << language_code(language) << " has unlisted " << key;
    // Lists of different length can never be equal, so the order is compared only when the counts
    // agree.
    if (found.size() == keys.size()) EXPECT_EQ(found, keys) << language_code(language) << " is out of order";
  }
}

// Goes from each language to German only. A key that German has and another language lacks is not
// seen here but in the key list test.
TEST(Catalogs, every_language_matches_german_in_kind_and_placeholders) {
  const CatalogMap& german = catalog(Language::de);
  for (Language language : all_languages) {
    for (const auto& [key, message] : catalog(language)) {
      auto source = german.find(key);
      // An ASSERT, since the lines below dereference the iterator; it ends the whole test at the
      // first key unknown to German.
      ASSERT_NE(source, german.end()) << language_code(language) << " " << key;
      // The index tells which alternative the variant holds: 0 for a plain text, 1 for a plural
      // entry.
      EXPECT_EQ(message.index(), source->second.index()) << language_code(language) << " " << key;
      EXPECT_EQ(placeholders_of(message), placeholders_of(source->second)) << language_code(language) << " " << key;
    }
  }
}

// A new plural entry has to be added to this set, otherwise the test fails for each language that
// carries it.
TEST(Catalogs, plural_entries_carry_exactly_their_languages_categories) {
  const std::set<std::string> plural_keys = {"core-accounting.carCommuteMonths", "core-accounting.homeOfficeDaysInStudyYear",
                                             "core-accounting.homeOfficeDaysTooMany", "core-storage.syncEvents",
                                             "core-storage.syncFiles"};
  for (Language language : all_languages) {
    for (const auto& [key, message] : catalog(language)) {
      const auto* plural = std::get_if<PluralText>(&message);
      // Compares two booleans, so it fails both for a listed key with a plain text and for an
      // unlisted key with plural forms.
      EXPECT_EQ(plural != nullptr, plural_keys.contains(key)) << language_code(language) << " " << key;
      if (plural) EXPECT_EQ(categories_of(*plural), categories_used(language)) << language_code(language) << " " << key;
    }
  }
}

TEST(Catalogs, no_text_is_empty) {
  for (Language language : all_languages)
    for (const auto& [key, message] : catalog(language))
      if (const auto* text = std::get_if<std::string>(&message))
        EXPECT_FALSE(text->empty()) << language_code(language) << " " << key;
}

// labels_matching_search() answers with German texts, not keys, so two keys of one group with the
// same text could not be told apart. `seen` starts empty for each group.
TEST(Catalogs, stored_german_labels_are_distinct_within_each_group) {
  for (std::string group : {"core-labels.category.", "core-labels.receiptStatus.", "core-labels.paymentStatus."}) {
    std::map<std::string, std::string> seen;
    for (const auto& [key, message] : catalog(Language::de)) {
      if (!key.starts_with(group)) continue;
      // Throws, and so fails the test, if a label in these groups is a plural entry.
      const auto& text = std::get<std::string>(message);
      // emplace() keeps the earlier entry when the text is already there, so `at` leads to the key
      // that had it first.
      auto [at, fresh] = seen.emplace(text, key);
      EXPECT_TRUE(fresh) << key << " repeats the label of " << at->second << ": " << text;
    }
  }
}

// Stored data holds these German texts themselves. If one changed in the catalog,
// translate_stored_label() would no longer find the labels stored under the old wording and would
// return them untranslated.
TEST(Catalogs, stored_labels_have_their_fixed_german_texts) {
  const std::map<std::string, std::string> fixed = {
      {"category.office", "Büro"},
      {"category.postage", "Porto & Versand"},
      {"category.carTaxAndInsurance", "Kfz-Steuer & Versicherung"},
      {"category.reminderCharges", "Mahnkosten und Verzugszinsen (nicht steuerbar)"},
      {"category.privateCarUseTaxed", "Privatnutzung Kfz 19 % USt"},
      {"category.movableRent", "Miete & Leasing (ohne Kfz)"},
      {"category.staffEntertainment", "Bewirtung Mitarbeiter"},
      {"receiptStatus.toReview", "Zu prüfen"},
      {"receiptStatus.ready", "Bereit"},
      {"receiptStatus.filed", "Abgelegt"},
      {"paymentStatus.open", "Offen"},
      {"paymentStatus.partiallyPaid", "Teilbezahlt"},
      {"paymentStatus.overdue", "Überfällig"},
      {"paymentStatus.paid", "Bezahlt"},
      {"paymentStatus.cancelled", "Storniert"},
  };
  for (const auto& [name, text] : fixed) EXPECT_EQ(translate(Language::de, "core-labels." + name), text) << name;
}

// The no-break space and the minus sign U+2212 are written as escapes, since they are hard to tell
// from a space and a hyphen on screen. Changing a pattern also changes the results expected in the
// format tests.
TEST(Catalogs, the_format_entries_have_each_languages_patterns) {
  struct Row {
    Language language;
    std::string date, decimal, minus, money, percent;
  };
  const std::vector<Row> rows = {
      {Language::de, "{day}.{month}.{year}", ",", "-", "{amount} €", "{value} %"},
      {Language::en, "{day}/{month}/{year}", ".", "-", "€{amount}", "{value}%"},
      {Language::es, "{day}/{month}/{year}", ",", "-", "{amount} €", "{value} %"},
      {Language::fr, "{day}/{month}/{year}", ",", "-", "{amount}\u00a0€", "{value} %"},
      {Language::tr, "{day}.{month}.{year}", ",", "-", "€{amount}", "%{value}"},
      {Language::pl, "{day}.{month}.{year}", ",", "-", "{amount}\u00a0€", "{value}%"},
      {Language::hr, "{day}. {month}. {year}.", ",", "\u2212", "{amount}\u00a0€", "{value} %"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(translate(row.language, "core-format.date"), row.date);
    EXPECT_EQ(translate(row.language, "core-format.decimal"), row.decimal);
    EXPECT_EQ(translate(row.language, "core-format.minus"), row.minus);
    EXPECT_EQ(translate(row.language, "core-format.money"), row.money);
    EXPECT_EQ(translate(row.language, "core-format.percent"), row.percent);
  }
}

// catalog() quietly accepts a missing document and gives an empty map, over which the loops above
// would pass without checking anything. This test rules that out.
TEST(Catalogs, the_embedded_table_lists_the_seven_documents_by_code) {
  for (Language language : all_languages) EXPECT_FALSE(embedded_catalog(language).empty()) << language_code(language);
}

}  // namespace
}  // namespace moraven::i18n
