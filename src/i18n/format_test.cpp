/*
 * Compares the formatting functions with exact expected texts, mostly in tables of language, input
 * and result. The expectations combine this code with the catalogs' core-format entries, so a
 * changed pattern there breaks them too. Each check prints its input on failure, which tells the
 * rows of a table apart.
 */
#include "i18n/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace moraven::i18n {
namespace {

// The rows cover amounts below one euro, where the cents need a leading zero, and signs before and
// after the euro sign's place. INT64_MIN is the one amount whose magnitude does not fit the signed
// type.
TEST(FormatMoney, writes_cents_in_each_languages_pattern_without_grouping) {
  struct Case {
    Language language;
    std::int64_t cents;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Language::de, -5, "-0,05 €"},
      {Language::de, 0, "0,00 €"},
      {Language::de, 123456789, "1234567,89 €"},
      {Language::de, -1234, "-12,34 €"},
      {Language::en, -1234, "-€12.34"},
      {Language::hr, -1234, "\u221212,34\u00a0€"},
      {Language::fr, 1999, "19,99\u00a0€"},
      {Language::pl, 100, "1,00\u00a0€"},
      {Language::es, 7, "0,07 €"},
      {Language::tr, 250, "€2,50"},
      {Language::de, INT64_MIN, "-92233720368547758,08 €"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_money(c.language, c.cents), c.expected) << c.cents;
}

TEST(FormatDecimal, keeps_every_digit_and_pads_to_the_minimum) {
  struct Case {
    Language language;
    double value;
    int min_decimals;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Language::de, 1.125, 2, "1,125"}, {Language::de, 2.0, 2, "2,00"},  {Language::de, -0.0, 0, "0"},
      {Language::de, 2.5, 0, "2,5"},     {Language::de, 3.0, 0, "3"},     {Language::en, 0.1, 0, "0.1"},
      {Language::en, -2.5, 1, "-2.5"},   {Language::hr, -1.5, 2, "\u22121,50"}, {Language::de, 1e20, 0, "100000000000000000000"},
      {Language::de, 0.00001, 0, "0,00001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_decimal(c.language, c.value, c.min_decimals), c.expected) << c.value;
}

// A whole number shows no decimals, because the percentage is formatted with a minimum of 0.
TEST(FormatPercent, writes_the_number_in_the_percent_pattern) {
  EXPECT_EQ(format_percent(Language::de, 19.0), "19 %");
  EXPECT_EQ(format_percent(Language::de, 7.5), "7,5 %");
  EXPECT_EQ(format_percent(Language::en, 19.0), "19%");
  EXPECT_EQ(format_percent(Language::tr, 7.5), "%7,5");
  EXPECT_EQ(format_percent(Language::pl, 19.0), "19%");
  EXPECT_EQ(format_percent(Language::fr, 5.5), "5,5 %");
}

// The expected text equals the input wherever the date is refused.
TEST(FormatDate, writes_valid_dates_in_the_languages_pattern_and_leaves_the_rest) {
  struct Case {
    Language language;
    std::string input;
    std::string expected;
  };
  // White space is accepted before a number but not after the day. A sign lifts the four-digit
  // limit on the year, and a plus is dropped from the result. The 29 February rows differ only in
  // the leap year.
  const std::vector<Case> cases = {
      {Language::de, "2025-03-05", "05.03.2025"},
      {Language::en, "2025-03-05", "05/03/2025"},
      {Language::hr, "2025-03-05", "05. 03. 2025."},
      {Language::de, "2025-3-5", "05.03.2025"},
      {Language::hr, "2025-3-5", "05. 03. 2025."},
      {Language::de, " 2025- 3- 5", "05.03.2025"},
      {Language::de, "0099-01-02", "02.01.99"},
      {Language::de, "+12345-01-02", "02.01.12345"},
      {Language::de, "-0044-03-15", "15.03.-44"},
      {Language::de, "+2025-01-02", "02.01.2025"},
      {Language::de, "2025-03-05T10:00", "2025-03-05T10:00"},
      {Language::de, "2025-03-05 ", "2025-03-05 "},
      {Language::de, "2025-02-30", "2025-02-30"},
      {Language::de, "2024-02-29", "29.02.2024"},
      {Language::de, "2023-02-29", "2023-02-29"},
      {Language::de, "12025-01-01", "12025-01-01"},
      {Language::de, "2025-003-05", "2025-003-05"},
      {Language::de, "", ""},
      {Language::de, "März", "März"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_date(c.language, c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace moraven::i18n
