/*
 * Checks how CSV text splits into records, how undeclared bytes become text, and how header cells
 * are brought to one form, with read_csv_records for whole results and for_each_csv_record for
 * stopping early.
 */
#include "csv_transfer/csv_reader.hpp"

#include <gtest/gtest.h>

namespace moraven::csv_transfer {
namespace {

std::vector<std::vector<std::string>> cells_of(const std::vector<CsvRecord>& records) {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : records) out.push_back(r.cells);
  return out;
}

TEST(ReadCsvRecords, reads_quoted_cells_with_separators_quotes_and_line_breaks) {
  const auto records = read_csv_records("a;\"b;c\";\"sagt \"\"hallo\"\"\"\r\n\"zwei\nZeilen\";x\ny\rz", ';');
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(cells_of(records), (std::vector<std::vector<std::string>>{
                                   {"a", "b;c", "sagt \"hallo\""}, {"zwei\nZeilen", "x"}, {"y"}, {"z"}}));
  EXPECT_EQ(records[0].line, 1u);
  EXPECT_EQ(records[1].line, 2u);
  EXPECT_EQ(records[2].line, 4u);
  EXPECT_EQ(records[3].line, 5u);
  for (const auto& r : records) EXPECT_TRUE(r.readable);
}

TEST(ReadCsvRecords, a_quote_inside_an_unquoted_cell_is_an_ordinary_character) {
  const auto records = read_csv_records("Firma \"Muster\" GmbH;1", ';');
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].readable);
  EXPECT_EQ(records[0].cells[0], "Firma \"Muster\" GmbH");
}

TEST(ReadCsvRecords, marks_broken_quotes_as_unreadable) {
  // The open quote runs over the line break to the end of the text, so the broken record is the
  // last one.
  EXPECT_FALSE(read_csv_records("a;\"offen\nb;c", ';').back().readable);
  EXPECT_FALSE(read_csv_records("\"zu\"viel;b", ';').front().readable);
  EXPECT_TRUE(read_csv_records("\"gut\";b", ';').front().readable);
}

TEST(ReadCsvRecords, stops_after_the_records_asked_for_and_keeps_the_cells_asked_for) {
  EXPECT_EQ(read_csv_records("1\n2\n3\n4", ';', 2).size(), 2u);
  const auto records = read_csv_records("a;b;c;d\ne", ';', 5, 2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].cells, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(records[1].line, 2u);
  std::size_t visited = 0;
  // The visitor answers true at 1 and false at 2, so the third record is never handed over.
  for_each_csv_record("1\n2\n3", ';', [&](CsvRecord&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2u);
}

TEST(DecodeText, keeps_utf8_and_reads_anything_else_as_windows_1252) {
  // A lone E4 would need continuation bytes in UTF-8, so it is read as Windows-1252.
  EXPECT_EQ(decode_text_utf8_or_cp1252("\xE4"), "ä");
  EXPECT_EQ(decode_text_utf8_or_cp1252("\xC3\xA4"), "ä");
  // Valid UTF-8 but for one byte: all of it is Windows-1252.
  EXPECT_EQ(decode_text_utf8_or_cp1252("\xC3\xA4 \x80 \x81"), "Ã¤ € \xC2\x81");
}

TEST(CsvHeaderName, drops_byte_order_marks_collapses_white_space_and_lower_cases) {
  EXPECT_EQ(csv_header_name("\xEF\xBB\xBF  Begünstigter /\tAUFTRAGGEBER "), "begünstigter / auftraggeber");
  EXPECT_EQ(csv_header_name("WÄHRUNG"), "währung");
}

}  // namespace
}  // namespace moraven::csv_transfer
