/*
 * Checks parse_statement_date against a table of accepted and refused spellings.
 */
#include "statement_files/statement_date.hpp"

#include <gtest/gtest.h>

namespace moraven::statement_files {
namespace {

TEST(ParseStatementDate, reads_iso_and_day_first_dates_and_refuses_the_rest) {
  struct Case {
    std::string_view text;
    std::optional<std::string> date;
  };
  // "12/31/2024" fails because 31 lands in the month, while "02/03/2024" is 2 March. "2024-1-5" is
  // not canonical and has no "." or "/" to split at. In "Kontostand am 31.12.2024" only the first
  // word counts, and that is no date.
  const Case cases[] = {
      {"31.12.2024", "2024-12-31"},
      {"31/12/24", "2024-12-31"},
      {"1.2.2025", "2025-02-01"},
      {"02/03/2024", "2024-03-02"},
      {"2025-01-31T08:00:00", "2025-01-31"},
      {"31.12.2024 23:59", "2024-12-31"},
      {"  05.06.2025", "2025-06-05"},
      {"29.02.2024", "2024-02-29"},
      {"1.1.99", "2099-01-01"},
      {"12/31/2024", std::nullopt},
      {"29.02.2023", std::nullopt},
      {"2024-1-5", std::nullopt},
      {"31.12.202", std::nullopt},
      {"31.12", std::nullopt},
      {"Kontostand am 31.12.2024", std::nullopt},
      {"", std::nullopt},
      {"-.-.2024", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_statement_date(c.text), c.date) << c.text;
}

}  // namespace
}  // namespace moraven::statement_files
