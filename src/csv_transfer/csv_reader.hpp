#pragma once
// Reading CSV files of other programs: the text of bytes whose encoding no
// one declared, the records of a text with a given separator, and header
// cells in the one form they are compared in. Shared by the statement files
// and the master-data import.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace moraven::csv_transfer {

// The bytes as they are when they are UTF-8, else every byte read as
// Windows-1252 (the five bytes it leaves undefined become the C1 controls of
// the same value). A byte-order mark is not looked at.
[[nodiscard]] std::string decode_text_utf8_or_cp1252(std::string_view bytes);

struct CsvRecord {
  std::vector<std::string> cells;
  std::uint32_t line = 0;  // where the record starts, from 1
  // False when a quote is broken: a quoted cell that never closes, or
  // anything but a separator or a record end right after its closing quote.
  bool readable = true;
};

// The records of `text` one after the other, while `visit` answers true:
// double quotes around a cell (a doubled quote inside is one quote, line
// breaks inside are kept), CR, LF or CRLF between records, records of any
// length. A quote inside an unquoted cell is an ordinary character. Cells
// after the first `max_cells` of a record are passed over, so a hostile line
// of separators costs no memory.
void for_each_csv_record(std::string_view text, char separator, const std::function<bool(CsvRecord&)>& visit,
                         std::size_t max_cells = std::numeric_limits<std::size_t>::max());

// The first `at_most` records of `text`, read as above.
[[nodiscard]] std::vector<CsvRecord> read_csv_records(
    std::string_view text, char separator, std::size_t at_most = std::numeric_limits<std::size_t>::max(),
    std::size_t max_cells = std::numeric_limits<std::size_t>::max());

// A header cell as it is compared: no byte-order marks in front, white space
// runs as single blanks and none at either end, full Unicode lower case.
[[nodiscard]] std::string csv_header_name(std::string_view cell);

// Every cell of a record as `csv_header_name` gives it.
[[nodiscard]] std::vector<std::string> csv_record_fields(const CsvRecord& record);

}  // namespace moraven::csv_transfer
