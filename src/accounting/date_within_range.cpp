/*
 * Tests for a value before comparing, so an absent date is never dereferenced and simply gives
 * false.
 */
#include "accounting/date_within_range.hpp"

namespace moraven::accounting {

bool date_within_range(const std::optional<std::string>& date, std::string_view first_day,
                       std::string_view last_day) {
  return date && std::string_view(*date) >= first_day && std::string_view(*date) <= last_day;
}

}  // namespace moraven::accounting
