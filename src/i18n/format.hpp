#pragma once
// Dates, decimal numbers, money and percentages written the way a language
// writes them (patterns from the catalog's core-format entries).

#include <cstdint>
#include <string>
#include <string_view>

#include "i18n/language.hpp"

namespace moraven::i18n {

// "2025-03-05" in the language's date pattern; text that is not a valid
// ISO date comes back unchanged.
std::string format_date(Language language, std::string_view iso_date);

// The shortest text that reads back to `value`, with at least
// `min_decimals` decimals, the language's separator and minus sign.
std::string format_decimal(Language language, double value, int min_decimals);

// An amount in cents with two decimals in the language's money pattern;
// no thousands grouping.
std::string format_money(Language language, std::int64_t cents);

// A number of per cent (19.0 is nineteen per cent) in the language's pattern.
std::string format_percent(Language language, double percent);

}  // namespace moraven::i18n
