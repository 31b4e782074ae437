/*
 * Resolves message keys to text in three steps: find the catalog entry, pick its plain text or
 * plural form, then fill in the placeholders. Overloads without a language read the current
 * interface language and pass it on to the same steps. A lookup has no error result; a key found
 * in no catalog comes back as the text itself.
 */
#include "i18n/translate.hpp"

#include <vector>

#include "i18n/catalog.hpp"

namespace moraven::i18n {

namespace {

const std::optional<std::string>& form_of(const PluralText& plural, PluralCategory category) {
  switch (category) {
    case PluralCategory::one: return plural.one;
    case PluralCategory::few: return plural.few;
    case PluralCategory::many: return plural.many;
    case PluralCategory::other: return plural.other;
  }
  return plural.other;
}

// Shared by Polish and Croatian: 22 and 104 qualify by their last digit, while 12 to 14 and 112 to
// 114 are excepted.
bool few_by_last_digits(std::uint64_t n) {
  std::uint64_t last = n % 10, last_two = n % 100;
  return last >= 2 && last <= 4 && !(last_two >= 12 && last_two <= 14);
}

// A missing form falls back to the "other" form and then to the key. The result is a view into the
// message or the key, so whichever it came from must outlive it.
std::string_view choose(const Message& message, Language language, std::string_view key,
                        std::optional<std::uint64_t> count) {
  if (const auto* text = std::get_if<std::string>(&message)) return *text;
  const auto& plural = std::get<PluralText>(message);
  if (plural.empty()) return key;
  if (count) {
    const auto& form = form_of(plural, plural_category(language, *count));
    if (form) return *form;
  }
  if (plural.other) return *plural.other;
  return key;
}

}  // namespace

PluralCategory plural_category(Language language, std::uint64_t n) {
  switch (language) {
    case Language::de:
    case Language::en:
    case Language::es:
    case Language::tr: return n == 1 ? PluralCategory::one : PluralCategory::other;
    case Language::fr: return n <= 1 ? PluralCategory::one : PluralCategory::other;
    case Language::pl:
      if (n == 1) return PluralCategory::one;
      return few_by_last_digits(n) ? PluralCategory::few : PluralCategory::many;
    case Language::hr:
      // Croatian goes by the ending, so 21 and 101 take this form but 11 and 111 do not; Polish
      // above keeps it for exactly 1.
      if (n % 10 == 1 && n % 100 != 11) return PluralCategory::one;
      return few_by_last_digits(n) ? PluralCategory::few : PluralCategory::other;
  }
  return PluralCategory::other;
}

std::string_view translate(Language language, std::string_view key, std::optional<std::uint64_t> count) {
  const Language order[] = {language, Language::de};
  for (Language slot : order) {
    const CatalogMap& map = catalog(slot);
    auto found = map.find(key);
    // The plural rule must belong to the catalog that had the entry. With French and a count of 0,
    // a German fallback entry is asked for "other", not for the French "one".
    if (found != map.end()) return choose(found->second, slot, key, count);
  }
  return key;
}

std::string translate(std::string_view key) { return std::string(translate(interface_language(), key)); }

std::string translate(std::string_view key, Placeholders values) {
  return fill_placeholders(translate(interface_language(), key), values);
}

std::string translate(Language language, std::string_view key, Placeholders values) {
  return fill_placeholders(translate(language, key), values);
}

std::string translate_count(std::string_view key, std::uint64_t count, Placeholders values) {
  return translate_count(interface_language(), key, count, values);
}

std::string translate_count(Language language, std::string_view key, std::uint64_t count, Placeholders values) {
  std::vector<Placeholder> all;
  all.reserve(values.size() + 1);
  // Being first in the list, the count fills the {count} tokens of the message before a caller's
  // value of the same name has its turn.
  all.emplace_back("count", count);
  all.insert(all.end(), values.begin(), values.end());
  return fill_placeholders(translate(language, key, count), all);
}

// Each value makes its own pass over the result so far, so a later value also fills tokens that an
// earlier one brought in.
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values) {
  std::string result(text);
  std::string token;
  for (const Placeholder& value : values) {
    token.assign("{").append(value.name).append("}");
    std::string next;
    std::size_t from = 0;
    bool replaced = false;
    for (std::size_t at = result.find(token); at != std::string::npos; at = result.find(token, from)) {
      next.append(result, from, at - from).append(value.value);
      // The search continues in the old string while replacements go only into the new one, so a
      // value containing its own token is not expanded again and the loop ends.
      from = at + token.size();
      replaced = true;
    }
    if (!replaced) continue;
    next.append(result, from, std::string::npos);
    result = std::move(next);
  }
  return result;
}

std::string fill_placeholders(std::string_view text, Placeholders values) {
  return fill_placeholders(text, std::span<const Placeholder>(values.begin(), values.size()));
}

}  // namespace moraven::i18n
