#include "csv_transfer/cells.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace moraven::csv_transfer {
namespace {

TEST(EscapeCsvCell, guards_formula_starts_and_leaves_everything_else_as_it_is) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"=SUMME(A1:A9)", "'=SUMME(A1:A9)"},
      {" -5", "' -5"},
      {"Miete;@Vermieter", "Miete;'@Vermieter"},
      {"Bürobedarf", "Bürobedarf"},
      {"Hans-Peter", "Hans-Peter"},
      {"", ""},
      {"   ", "   "},
      {"-", "'-"},
      {"+49 30 123", "'+49 30 123"},
      {"@home", "'@home"},
      // TAB or CR at the start are guarded whatever follows.
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      // White space and control characters are skipped before the test: a
      // no-break space, a control character, an ideographic space.
      {"\u00A0=1", "'\u00A0=1"},
      {"\x01+1", "'\x01+1"},
      {"\u3000@a", "'\u3000@a"},
      // The apostrophe goes right after the separator, before what is skipped.
      {"a, =b", "a,' =b"},
      {"a, b", "a, b"},
      {"a;b-c", "a;b-c"},
      // Quotes and line breaks stay for the writer to quote.
      {"\"=x\"", "\"=x\""},
      {"a\n=b", "a\n=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_csv_cell(c.text), c.escaped) << c.text;
}

TEST(EscapeCsvCell, inserts_one_apostrophe_per_separator_followed_by_a_guarded_start) {
  EXPECT_EQ(escape_csv_cell("a,=b;+c\t-d"), "a,'=b;'+c\t'-d");
  EXPECT_EQ(escape_csv_cell("=a,=b;+c\t@d"), "'=a,'=b;'+c\t'@d");
}

TEST(FormatCentsComma, writes_euros_a_comma_and_two_cent_digits) {
  struct Case {
    std::int64_t cents;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0,00"},
      {5, "0,05"},
      {-5, "-0,05"},
      {99, "0,99"},
      {100, "1,00"},
      {-1234, "-12,34"},
      {123456789, "1234567,89"},
      {std::numeric_limits<std::int64_t>::max(), "92233720368547758,07"},
      {std::numeric_limits<std::int64_t>::min(), "-92233720368547758,08"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_cents_comma(c.cents), c.text) << c.cents;
}

}  // namespace
}  // namespace moraven::csv_transfer
