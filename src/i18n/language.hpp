#pragma once
// The seven interface languages and the one process-wide choice among them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace moraven::i18n {

// The index of each member is fixed: it is the slot of the language's catalog
// and the value kept as the process-wide choice.
enum class Language : std::uint8_t { de = 0, en = 1, es = 2, fr = 3, tr = 4, pl = 5, hr = 6 };

inline constexpr std::array<Language, 7> all_languages = {Language::de, Language::en, Language::es, Language::fr,
                                                          Language::tr, Language::pl, Language::hr};

// The two-letter code used in JSON and in files ("de", "en", ...).
std::string_view language_code(Language language);

// Reads exactly one of the seven codes (case-sensitive).
std::optional<Language> language_from_code(std::string_view code);

// Maps a stored index to a language; 7 and above (including "none chosen")
// read as German.
Language language_from_index(std::uint8_t index);

// The language every text is produced in right now: German while the user
// has not chosen one.
Language interface_language();

// The language the user chose, or nothing while no choice has been made.
std::optional<Language> chosen_language();

// Switches the interface language for every later lookup.
void set_interface_language(Language language);

// Forgets the choice again (start-up state). For tests.
void reset_interface_language();

}  // namespace moraven::i18n
