#pragma once
// Whether a date lies within a range of days, both ends inside. The dates
// are compared as texts, byte by byte, so ISO dates (YYYY-MM-DD) compare in
// calendar order and a date with a time of day lies after its day.

#include <optional>
#include <string>
#include <string_view>

namespace moraven::accounting {

// False for an absent date.
bool date_within_range(const std::optional<std::string>& date, std::string_view first_day,
                       std::string_view last_day);

}  // namespace moraven::accounting
