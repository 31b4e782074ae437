#include "i18n/language.hpp"

#include <atomic>

namespace moraven::i18n {

namespace {

constexpr std::uint8_t no_language = 255;

// One byte for the whole process; readers and writers never wait for each
// other, so a lookup racing a switch sees either the old or the new language.
std::atomic<std::uint8_t> current{no_language};

}  // namespace

std::string_view language_code(Language language) {
  switch (language) {
    case Language::de: return "de";
    case Language::en: return "en";
    case Language::es: return "es";
    case Language::fr: return "fr";
    case Language::tr: return "tr";
    case Language::pl: return "pl";
    case Language::hr: return "hr";
  }
  return "de";
}

std::optional<Language> language_from_code(std::string_view code) {
  for (Language language : all_languages)
    if (language_code(language) == code) return language;
  return std::nullopt;
}

Language language_from_index(std::uint8_t index) {
  if (index >= all_languages.size()) return Language::de;
  return static_cast<Language>(index);
}

Language interface_language() { return language_from_index(current.load(std::memory_order_relaxed)); }

std::optional<Language> chosen_language() {
  std::uint8_t index = current.load(std::memory_order_relaxed);
  if (index >= all_languages.size()) return std::nullopt;
  return static_cast<Language>(index);
}

void set_interface_language(Language language) {
  current.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

void reset_interface_language() { current.store(no_language, std::memory_order_relaxed); }

}  // namespace moraven::i18n
