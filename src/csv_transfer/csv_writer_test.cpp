/*
 * Checks the exact bytes the writer appends to its buffer: the mark, the quoting, the separators
 * and the line ends.
 */
#include "csv_transfer/csv_writer.hpp"

#include <gtest/gtest.h>

namespace moraven::csv_transfer {
namespace {

TEST(CsvWriter, starts_with_the_byte_order_mark_directly_followed_by_the_first_record) {
  std::string buffer;
  CsvWriter writer = open_csv_writer(buffer);
  // The mark is there before a record is written, so a file without records still carries it.
  EXPECT_EQ(buffer, "\xEF\xBB\xBF");
  writer.write_record({"Datum", "Betrag"});
  EXPECT_EQ(buffer,
            "\xEF\xBB\xBF"
            "Datum;Betrag\n");
}

TEST(CsvWriter, quotes_only_the_fields_that_need_it) {
  struct Case {
    std::string field;
    std::string written;
  };
  // A comma is not the separator here, so 1,5 stays bare, while a semicolon, a quote, an LF or a
  // CR brings quotes.
  const Case cases[] = {
      {"plain", "plain"},
      {"1,5", "1,5"},
      {"a;b", "\"a;b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
  };
  for (const Case& c : cases) {
    std::string buffer;
    open_csv_writer(buffer).write_record({c.field, "x"});
    // The mark takes three bytes, which substr(3) skips; the trailing ;x shows that the separator
    // follows the closing quote.
    EXPECT_EQ(buffer.substr(3), c.written + ";x\n") << c.field;
  }
}

TEST(CsvWriter, writes_a_lone_empty_field_as_two_quotes_and_other_empty_fields_bare) {
  std::string buffer;
  CsvWriter writer = open_csv_writer(buffer);
  writer.write_record({""});
  // Three fields, two of them empty, give ;;a, which cannot be taken for an empty line.
  writer.write_record({"", "", "a"});
  EXPECT_EQ(buffer.substr(3), "\"\"\n;;a\n");
}

TEST(CsvWriter, takes_a_title_record_before_longer_records_and_ends_lines_with_lf_only) {
  std::string buffer;
  CsvWriter writer = open_csv_writer(buffer);
  writer.write_record({"Anlagenverzeichnis 2025"});
  std::vector<std::string> header;
  std::vector<std::string> row;
  for (int i = 1; i <= 12; ++i) {
    header.push_back("H" + std::to_string(i));
    row.push_back(std::to_string(i));
  }
  // The writer does not hold later records to the length of the first: one title field precedes
  // twelve columns.
  writer.write_record(header);
  writer.write_record(row);
  EXPECT_EQ(buffer.substr(3),
            "Anlagenverzeichnis 2025\n"
            "H1;H2;H3;H4;H5;H6;H7;H8;H9;H10;H11;H12\n"
            "1;2;3;4;5;6;7;8;9;10;11;12\n");
  EXPECT_EQ(buffer.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace moraven::csv_transfer
