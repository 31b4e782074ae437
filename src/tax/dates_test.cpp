/*
 * Checks that german_date writes real days with padded day and month and refuses everything else.
 */
#include "tax/dates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace moraven::tax {
namespace {

TEST(GermanDate, writes_day_month_and_year_of_a_real_day) {
  EXPECT_EQ(german_date("2026-02-28"), std::optional<std::string>("28.02.2026"));
  EXPECT_EQ(german_date("2026-01-05"), std::optional<std::string>("05.01.2026"));
  EXPECT_EQ(german_date("2024-02-29"), std::optional<std::string>("29.02.2024"));
}

// "2026-02-30" has the right form but names no day; the time suffix fails on the length of ten.
TEST(GermanDate, gives_none_for_a_text_that_is_no_plain_date) {
  for (std::string_view text :
       {"2026-02-30", "", "2026-02-28T00:00", "2023-02-29", "2026-2-28", "28.02.2026"})
    EXPECT_EQ(german_date(text), std::nullopt) << text;
}

}  // namespace
}  // namespace moraven::tax
