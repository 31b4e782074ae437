/*
 * Tests the building blocks that statement readers share: text cleaning, appending with and
 * without the line limit, the single account, and sorting. Each test starts from an empty
 * ParsedStatement or a table of texts and needs no file.
 */
#include "statement_files/statement.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::statement_files {
namespace {

TEST(CleanLineText, joins_white_space_runs_and_drops_control_characters) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    std::string_view cleaned;
  };
  // Some literals are split because a hex escape would swallow a following "b", "c" or "d" as
  // another digit. U+0085 is white space as well as a control character and becomes a blank,
  // whereas U+009F is only a control character and disappears. "äöü" is six bytes long but fits a
  // limit of 3, as characters are counted.
  const Case cases[] = {
      {"  Erika\tMustermann  ", 200, "Erika Mustermann"},
      {"a\x01"
       "b",
       200, "ab"},
      {"a\xC2\x85"
       "b\xC2\xA0"
       "c\xE2\x80\xAF"
       "d",
       200, "a b c d"},
      {"a\xC2\x9F"
       "b",
       200, "ab"},
      {"\n\r\t ", 200, ""},
      {"abc def", 4, "abc "},
      {"äöü ß", 3, "äöü"},
      {"a\xC3(\xFF", 200, "a\xEF\xBF\xBD(\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_line_text(c.text, c.limit), c.cleaned) << c.text;
}

TEST(StatementLines, are_cleaned_to_their_limits_and_an_empty_reference_is_absent) {
  ParsedStatement statement;
  // 250 letters exceed the counterparty limit of 200, and the reference of three blanks is empty
  // once cleaned.
  push_statement_line(statement, "2025-01-02", -500, std::string(250, 'x'), " Miete\tJanuar ",
                      "DE02120300000000202051", "   ");
  ASSERT_EQ(statement.lines.size(), 1u);
  const StatementLine& line = statement.lines[0];
  EXPECT_EQ(line.counterparty, std::string(200, 'x'));
  EXPECT_EQ(line.purpose, "Miete Januar");
  EXPECT_EQ(line.counterpartyIban, "DE02120300000000202051");
  EXPECT_FALSE(line.reference);
  push_statement_line(statement, "2025-01-02", 1, "", "", std::nullopt, std::string(120, 'r'));
  EXPECT_EQ(statement.lines[1].reference, std::string(100, 'r'));
}

TEST(StatementLines, hold_exactly_twenty_thousand_through_the_checked_way) {
  ParsedStatement statement;
  for (std::size_t i = 0; i < kMaxStatementLines; ++i)
    ASSERT_TRUE(add_statement_line(statement, "2025-01-01", 1, "", "", std::nullopt, std::nullopt));
  // The 20,001st line: the size check after it shows that the refused line was not stored.
  auto refused = add_statement_line(statement, "2025-01-01", 1, "", "", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::translate("core-receipts.statementTooManyLines"));
  EXPECT_EQ(statement.lines.size(), kMaxStatementLines);
}

TEST(StatementAccount, keeps_one_iban_and_refuses_a_second) {
  ParsedStatement statement;
  EXPECT_TRUE(set_statement_account(statement, "DE02120300000000202051"));
  // Naming the same account again is no error, as happens when several parts of a source repeat
  // it.
  EXPECT_TRUE(set_statement_account(statement, "DE02120300000000202051"));
  auto refused = set_statement_account(statement, "DE89370400440532013000");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::translate("core-receipts.statementSeveralAccounts"));
  EXPECT_EQ(statement.account_iban, "DE02120300000000202051");
}

TEST(SortStatement, orders_by_date_and_keeps_the_reading_order_within_a_day) {
  ParsedStatement statement;
  // The amounts 1 to 4 mark the reading order. Sorted by day they must read 2, 4, 1, 3; an
  // unstable sort could swap the lines within a day.
  for (auto [date, cents] :
       {std::pair{"2025-01-01", 1}, {"2024-12-31", 2}, {"2025-01-01", 3}, {"2024-12-31", 4}})
    push_statement_line(statement, date, cents, "", "", std::nullopt, std::nullopt);
  // Deliberately out of order, to show below that sorting leaves the balances alone.
  statement.balances = {{"2025-01-01", 9}, {"2024-12-31", 8}};
  sort_statement(statement);
  std::vector<std::int64_t> order;
  for (const auto& line : statement.lines) order.push_back(line.amountCents);
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 4, 1, 3}));
  EXPECT_EQ(statement.balances.front().date, "2025-01-01");
}

}  // namespace
}  // namespace moraven::statement_files
