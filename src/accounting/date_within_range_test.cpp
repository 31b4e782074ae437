/*
 * Checks the text comparison at both ends of one year and with dates that are absent, empty,
 * shortened or extended.
 */
#include "accounting/date_within_range.hpp"

#include <gtest/gtest.h>

namespace moraven::accounting {
namespace {

TEST(DateWithinRange, both_ends_count_and_nothing_is_parsed) {
  struct Case {
    std::optional<std::string> date;
    bool inside;
  };
  // 2025-01 is a prefix of 2025-01-01 and therefore sorts before it, outside the range.
  const Case cases[] = {
      {"2025-01-01", true},  {"2025-12-31", true},           {"2025-06-15", true},
      {"2024-12-31", false}, {"2026-01-01", false},          {std::nullopt, false},
      {"", false},           {"2025-12-31T10:00:00", false}, {"2025-01", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(date_within_range(c.date, "2025-01-01", "2025-12-31"), c.inside) << c.date.value_or("none");
}

}  // namespace
}  // namespace moraven::accounting
