/*
 * Checks the folding and the two lookups together: each case builds a real view through
 * tokenize_for_matching, so a change in how purposes are cut shows up in the reference and name
 * tests too.
 */
#include "bank/match_text.hpp"

#include <gtest/gtest.h>

namespace moraven::bank {
namespace {

LineView view_of(const MatchLine& line) { return tokenize_for_matching(line); }

TEST(MatchText, leaves_dates_and_amounts_out_and_finds_a_glued_invoice_number) {
  const MatchLine line{"2024-03-20", "Muster GmbH", "Rechnung RE-2024-0815 vom 12.03.2024 über 1.234,56", -123456};
  const LineView view = view_of(line);
  // The pieces re, 2024 and 0815 are joined without their hyphens, which lets the folded number
  // re20240815 be found again.
  EXPECT_EQ(view.text, "rechnungre20240815vomueber");
  EXPECT_EQ(view.tokens, (std::set<std::string>{"rechnung", "re", "2024", "0815", "vom", "ueber"}));
  EXPECT_TRUE(mentions_reference(view, normalize_for_matching("RE-2024-0815")));
}

TEST(MatchText, short_references_are_whole_pieces_and_long_ones_are_not_cut_from_digit_runs) {
  const LineView view = view_of(MatchLine{"2025-01-01", "", "Beleg 12345 Nr 98765432 Kd 11-223344", -1});
  EXPECT_TRUE(mentions_reference(view, "12345"));
  EXPECT_FALSE(mentions_reference(view, "2345"));
  EXPECT_FALSE(mentions_reference(view, "876543"));
  // The hyphen makes 223344 a piece of its own, unlike 876543, which is cut out of the middle of
  // 98765432.
  EXPECT_TRUE(mentions_reference(view, "223344"));
  EXPECT_FALSE(mentions_reference(view, "beleg"));
  EXPECT_FALSE(mentions_reference(view, "123"));
}

TEST(MatchText, names_match_by_similarity_or_inside_the_purpose) {
  const LineView view = view_of(MatchLine{"2025-01-01", "ABC", "Danke an Baeckerei Schmidt", -1});
  EXPECT_TRUE(name_matches_text(view, "abc"));
  EXPECT_TRUE(name_matches_text(view, normalize_for_matching("Bäckerei")));
  EXPECT_FALSE(name_matches_text(view, "dank"));
  // Entries without a lender have an empty name, which must not match.
  EXPECT_FALSE(name_matches_text(view, ""));
}

TEST(MatchText, a_date_that_does_not_read_counts_as_the_first_of_1970) {
  EXPECT_EQ(view_of(MatchLine{"2025-13-01", "", "", 1}).date,
            (tax::Date{std::chrono::year{1970}, std::chrono::month{1}, std::chrono::day{1}}));
}

}  // namespace
}  // namespace moraven::bank
