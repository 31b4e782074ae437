#pragma once
// Booking dates as statement files write them.

#include <optional>
#include <string>
#include <string_view>

namespace moraven::statement_files {

// The first word of `text` as an ISO date: YYYY-MM-DD (a time after it is
// ignored), or day, month and year split by "." or "/" with a year of two
// (20YY) or four digits. The day always comes first; none when the word names
// no real calendar day.
[[nodiscard]] std::optional<std::string> parse_statement_date(std::string_view text);

}  // namespace moraven::statement_files
