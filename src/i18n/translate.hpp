#pragma once
// Message keys ("core-storage.operationAborted") become the user's text:
// lookup in the interface language, then German, then the key itself; plural
// forms by the language's rules; named placeholders ("{error}") filled in.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "i18n/language.hpp"

namespace moraven::i18n {

// One named value for a placeholder. Anything fmt can write becomes its text:
//   translate("core-storage.diagnosticsUnreadable", {{"error", error}})
//   translate("core-accounting.span", {{"year", 2025}, {"months", 7}})
struct Placeholder {
  std::string_view name;
  std::string value;

  template <class T>
  Placeholder(std::string_view placeholder_name, const T& placeholder_value)
      : name(placeholder_name), value(fmt::format("{}", placeholder_value)) {}
};

using Placeholders = std::initializer_list<Placeholder>;

enum class PluralCategory : std::uint8_t { one, few, many, other };

// The category a count falls into in a language.
PluralCategory plural_category(Language language, std::uint64_t count);

// The catalog text of `key` in `language` (falling back to German, then to
// the key itself). With a count, plural entries pick their form by it. The
// text is borrowed from the loaded catalog and lives as long as the process.
std::string_view translate(Language language, std::string_view key,
                           std::optional<std::uint64_t> count = std::nullopt);

// The same in the current interface language, copied.
std::string translate(std::string_view key);

// Looked up in the current interface language, placeholders filled.
std::string translate(std::string_view key, Placeholders values);

// Looked up in a given language (German for texts kept twice), placeholders filled.
std::string translate(Language language, std::string_view key, Placeholders values);

// A plural entry in the current interface language: the form is chosen by
// `count`, {count} is filled with it, then the other values.
std::string translate_count(std::string_view key, std::uint64_t count, Placeholders values = {});
std::string translate_count(Language language, std::string_view key, std::uint64_t count, Placeholders values = {});

// Replaces every "{name}" of each value, pair by pair in the given order;
// tokens without a value stay as they are.
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values);
std::string fill_placeholders(std::string_view text, Placeholders values);

}  // namespace moraven::i18n
