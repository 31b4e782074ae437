/*
 * Maps between the German labels found in stored data and the interface language by going through
 * the catalog keys. Both directions scan the German catalog for plain texts in the wanted group
 * and translate the key they find.
 */
#include "i18n/labels.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "i18n/catalog.hpp"
#include "i18n/translate.hpp"

namespace moraven::i18n {

namespace {

constexpr std::string_view labels_namespace = "core-labels.";
constexpr std::string_view stored_groups[] = {"category.", "receiptStatus.", "paymentStatus."};

bool in_group(std::string_view key, std::string_view group) {
  return key.starts_with(labels_namespace) && key.substr(labels_namespace.size()).starts_with(group);
}

}  // namespace

std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the system's language: "I" becomes "i" even on
  // a Turkish system.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string translate_stored_label(Language language, std::string_view label) {
  const CatalogMap& german = catalog(Language::de);
  // The groups are tried in this order, so a text found in two of them takes its translation from
  // the earlier one.
  for (std::string_view group : stored_groups) {
    for (const auto& [key, message] : german) {
      const auto* text = std::get_if<std::string>(&message);
      if (text && *text == label && in_group(key, group)) return std::string(translate(language, key));
    }
  }
  return std::string(label);
}

std::vector<std::string> labels_matching_search(Language language, std::string_view group, std::string_view needle) {
  std::vector<std::string> matches;
  for (const auto& [key, message] : catalog(Language::de)) {
    const auto* text = std::get_if<std::string>(&message);
    if (!text || !in_group(key, group)) continue;
    // The translation is searched, but the German text is returned.
    if (lower_case(translate(language, key)).find(needle) != std::string::npos) matches.push_back(*text);
  }
  return matches;
}

}  // namespace moraven::i18n
