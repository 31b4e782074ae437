/*
 * Checks parse_mt940 on whole statements and on single booking lines, then the smaller parsers the
 * header offers. The shared sample kStatement packs several special cases into one text and is
 * read a second time with its line breaks rewritten. read() serves texts that must parse,
 * refused() those that must fail.
 */
#include "statement_files/mt940.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::statement_files {
namespace {

// Gives an empty statement after a recorded failure, so the test itself goes on.
ParsedStatement read(std::string_view text) {
  auto statement = parse_mt940(text);
  EXPECT_TRUE(statement) << (statement ? "" : statement.error());
  return statement ? std::move(*statement) : ParsedStatement{};
}

// A refusal with another message does not count.
bool refused(std::string_view text) {
  auto statement = parse_mt940(text);
  return !statement && statement.error() == i18n::translate("core-receipts.fintsAnswerInvalid");
}

constexpr std::string_view kStatement =
    ":20:STARTUMSE\r\n"
    ":25:37040044/0532013000\r\n"
    ":28C:00001/001\r\n"
    ":60F:C241230EUR1000,00\r\n"
    ":61:2412301230CR119,00NMSCNONREF//BANKREF1\r\n"
    "/OCMT/EUR119,00/\r\n"
    ":86:166?00GUTSCHR. UEBERWEISUNG?109310?20EREF+RE-17 SVWZ+Rechnung 2024-\r\n"
    "?2117 Danke EREF?22+X?30BYLADEM1001?31DE02 1203 0000 0000 2020 51?32Müller & Söhne ?33GmbH\r\n"
    ":61:241231DR50,NDDTNONREF\r\n"
    ":86:Miete Dezember\r\n"
    ":61:241231C0,00NMSCNONREF\r\n"
    ":62F:C241231EUR1069,00\r\n"
    ":62F:C241231EUR1070,00\r\n"
    "-\r\n";

// The sample has three bookings but gives two lines, since the one over 0,00 is left out. Its
// purpose breaks a word between ?20 and ?21 and the key EREF+ between ?21 and ?22. The second
// closing balance of the same day replaces the first, hence 107000.
TEST(Mt940, reads_bookings_with_their_structured_purpose_and_the_balances) {
  const ParsedStatement s = read(kStatement);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_FALSE(s.from_camt);
  const StatementLine& first = s.lines[0];
  EXPECT_EQ(first.date, "2024-12-30");
  EXPECT_EQ(first.amountCents, 11900);
  EXPECT_EQ(first.counterparty, "Müller & Söhne GmbH");
  EXPECT_EQ(first.counterpartyIban, "DE02120300000000202051");
  EXPECT_EQ(first.purpose, "Rechnung 2024-17 Danke");
  EXPECT_EQ(first.reference, "BANKREF1");
  const StatementLine& second = s.lines[1];
  EXPECT_EQ(second.amountCents, -5000);
  EXPECT_EQ(second.counterparty, "");
  EXPECT_EQ(second.purpose, "Miete Dezember");
  EXPECT_FALSE(second.reference);
  EXPECT_EQ(s.balances, (std::vector<StatedBalance>{{"2024-12-30", 100000}, {"2024-12-31", 107000}}));
}

// The rewritten text holds one "@@-" and no "\n-", which is what makes the parser turn the signs
// back into line breaks.
TEST(Mt940, reads_text_whose_line_breaks_are_written_as_at_signs) {
  std::string text(kStatement);
  std::string replaced;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      replaced += "@@";
      ++i;
    } else {
      replaced += text[i];
    }
  }
  EXPECT_EQ(read(replaced).lines, read(kStatement).lines);
}

// The second :20: clears the mark left by the USD balance.
TEST(Mt940, counts_the_bookings_of_a_foreign_statement_and_starts_again_at_the_next) {
  const ParsedStatement s = read(
      ":20:A\n:60F:C250101USD10,00\n:61:250102C1,00NTRF\n:61:250103D2,00NTRF\n-\n"
      ":20:B\n:60F:C250101EUR10,00\n:61:250104C3,00NTRF\n-\n");
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].amountCents, 300);
  EXPECT_EQ(s.skipped_foreign, 2u);
}

// The cases cover both reversal marks, a booking date on either side of New Year, a day that does
// not exist (0230) and falls back to the value date, and a two-digit year of 99.
TEST(Mt940, reads_marks_dates_and_amounts) {
  struct Case {
    std::string_view line;
    std::string date;
    std::int64_t cents;
  };
  const Case cases[] = {
      {"250110RC12,50NTRF", "2025-01-10", -1250}, {"250110RD12,50NTRF", "2025-01-10", 1250},
      {"2412310102C1,NTRF", "2025-01-02", 100},   {"2501021231D1,NTRF", "2024-12-31", -100},
      {"2502280230C1,NTRF", "2025-02-28", 100},   {"991231C1,NTRF", "2099-12-31", 100},
  };
  for (const auto& c : cases) {
    const ParsedStatement s = read(":20:X\n:61:" + std::string(c.line) + "\n");
    ASSERT_EQ(s.lines.size(), 1u) << c.line;
    EXPECT_EQ(s.lines[0].date, c.date) << c.line;
    EXPECT_EQ(s.lines[0].amountCents, c.cents) << c.line;
  }
}

// The lines fail for different reasons: no field at all, a date too short, month 13, an unknown
// mark, three decimals, and no digit before the comma. Blank text is not a refusal.
TEST(Mt940, refuses_what_it_cannot_read) {
  EXPECT_TRUE(refused("kein MT940"));
  EXPECT_TRUE(refused(":61:2501\n"));
  EXPECT_TRUE(refused(":61:251301C1,00NTRF\n"));
  EXPECT_TRUE(refused(":61:250101X1,00NTRF\n"));
  EXPECT_TRUE(refused(":61:250101C1,005NTRF\n"));
  EXPECT_TRUE(refused(":61:250101C,NTRF\n"));
  EXPECT_TRUE(read("  \r\n ").lines.empty());
}

// "12?" lacks the third digit of the structured form, so the '?' stays plain text, yet the part
// after SVWZ+ is still cut out.
TEST(Mt940, takes_an_unstructured_purpose_whole) {
  const ParsedStatement s = read(":61:250101C1,00NTRF\n:86:12?Kein Feld SVWZ+Nur das EREF+X\n");
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].purpose, "Nur das");
  EXPECT_EQ(read(":61:250101C1,00NTRF\n:86:  frei  \n").lines[0].purpose, "frei");
}

// Without SVWZ+ the text is only trimmed.
TEST(SplitSepaPurpose, takes_the_remittance_text_up_to_the_next_key) {
  EXPECT_EQ(split_sepa_purpose("EREF+E2E SVWZ+ Honorar 12 KREF+K MREF+M"), "Honorar 12");
  EXPECT_EQ(split_sepa_purpose(" Miete "), "Miete");
  EXPECT_EQ(split_sepa_purpose("SVWZ+Beitrag BIC+ABC"), "Beitrag");
}

// 29 February exists in 2024 but not in 2023, so the day is checked against the calendar.
TEST(Mt940Values, read_dates_and_amounts) {
  EXPECT_EQ(parse_mt940_date("240229"), "2024-02-29");
  EXPECT_FALSE(parse_mt940_date("230229"));
  EXPECT_FALSE(parse_mt940_date("2402a9"));
  EXPECT_EQ(parse_mt940_amount("12,5"), 1250);
  EXPECT_EQ(parse_mt940_amount("12"), 1200);
  EXPECT_FALSE(parse_mt940_amount(",50"));
  EXPECT_FALSE(parse_mt940_amount("1,234"));
}

}  // namespace
}  // namespace moraven::statement_files
