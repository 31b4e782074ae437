/*
 * Turns a language's embedded document into a lookup map the first time that language is asked
 * for. Inside a once call, catalog() takes the text from embedded_catalog(), has parse_catalog()
 * read it into a list of entries and moves these into the language's slot. Read errors travel up
 * as a Result as far as catalog(), which ends the process. After that one load the code here
 * leaves the map alone, so threads can read it together without a lock.
 */
#include "i18n/catalog.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "i18n/catalog_documents.hpp"
#include "i18n/text_tree.hpp"

namespace moraven::i18n {

namespace {

// Stops at the first form that is not a text or whose category is not one of the four; `key`
// serves the error messages alone.
Result<PluralText> plural_from(const TextObject& object, std::string_view key) {
  PluralText plural;
  for (const auto& [category, form] : object) {
    if (!form.is_text()) return fail(fmt::format("plural form {} of {} is not a text", category, key));
    std::optional<std::string>* slot = nullptr;
    if (category == "one") slot = &plural.one;
    else if (category == "few") slot = &plural.few;
    else if (category == "many") slot = &plural.many;
    else if (category == "other") slot = &plural.other;
    else return fail(fmt::format("unknown plural category {} in {}", category, key));
    *slot = form.text();
  }
  return plural;
}

struct Slot {
  std::once_flag once;
  CatalogMap map;
};

// A once_flag can be neither copied nor moved, so the slots are built in place on the first call
// and stay there.
std::array<Slot, all_languages.size()>& slots() {
  static std::array<Slot, all_languages.size()> all;
  return all;
}

}  // namespace

Result<std::vector<CatalogEntry>> parse_catalog(std::string_view document) {
  TextTree tree = TRY(parse_text_tree(document));
  if (tree.is_text()) return fail("a catalog is an object of namespaces");
  std::vector<CatalogEntry> entries;
  for (const auto& [space, names] : tree.object()) {
    if (names.is_text()) return fail(fmt::format("namespace {} is not an object", space));
    for (const auto& [name, entry] : names.object()) {
      std::string key = space + "." + name;
      if (entry.is_text()) {
        entries.push_back({std::move(key), Message{entry.text()}});
      } else {
        // The error texts of plural_from() need the key, so it may be moved from only after this
        // call.
        PluralText plural = TRY(plural_from(entry.object(), key));
        entries.push_back({std::move(key), Message{std::move(plural)}});
      }
    }
  }
  return entries;
}

std::string_view embedded_catalog(Language language) {
  std::string_view code = language_code(language);
  for (const auto& [document_code, document] : catalog_documents())
    if (document_code == code) return document;
  return {};
}

const CatalogMap& catalog(Language language) {
  // The enum value is the index and is not checked, so the values must run from 0 to
  // all_languages.size() - 1.
  Slot& slot = slots()[static_cast<std::size_t>(language)];
  std::call_once(slot.once, [&] {
    std::string_view document = embedded_catalog(language);
    // The once call still counts as done here, so the map stays empty for good.
    if (document.empty()) return;
    auto entries = parse_catalog(document);
    if (!entries) {
      // The catalogs are part of the build and checked by the module's tests;
      // one that does not read is a broken program, not a user error.
      std::fprintf(stderr, "the catalog is valid (i18n tests): %s: %s\n", std::string(language_code(language)).c_str(),
                   entries.error().c_str());
      std::abort();
    }
    slot.map.reserve(entries->size());
    for (auto& entry : *entries) slot.map.insert_or_assign(std::move(entry.key), std::move(entry.message));
  });
  return slot.map;
}

}  // namespace moraven::i18n
