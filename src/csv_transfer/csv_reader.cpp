/*
 * Turns the bytes of a CSV file into UTF-8 and splits them into records of cells. The splitter
 * walks the text once and hands each record to a visitor, and the collecting reader is built on
 * it. Malformed quoting does not stop the reading but marks the record as not readable. Header
 * cells are brought to one spelling, so that they can be compared whatever their case and spacing.
 */
#include "csv_transfer/csv_reader.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "database/sqlite.hpp"

namespace moraven::csv_transfer {

// Decides for the text as a whole: a single invalid sequence makes every byte count as one
// Windows-1252 character.
std::string decode_text_utf8_or_cp1252(std::string_view bytes) {
  if (database::is_valid_utf8(bytes)) return std::string(bytes);
  // The WHATWG decoder maps 81, 8D, 8F, 90 and 9D to the C1 controls of the
  // same value, where ICU's table has no character for them.
  static constexpr char32_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    const char32_t code = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      // Three bytes suffice, as no code in the table exceeds FFFF. Byte 80 becomes 20AC and is
      // written as E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// A final line break starts no further record, while an empty line gives a record with one empty
// cell. The record is reused and reset for each round, so the visitor may move it away.
void for_each_csv_record(std::string_view text, char separator, const std::function<bool(CsvRecord&)>& visit,
                         std::size_t max_cells) {
  std::size_t i = 0;
  std::uint32_t line = 1;
  CsvRecord record;
  std::string cell;
  while (i < text.size()) {
    record.cells.clear();
    record.line = line;
    record.readable = true;
    cell.clear();
    bool quoted = false;       // inside a quoted cell
    bool after_quote = false;  // right after the closing quote of a cell
    bool ended = false;
    const auto end_cell = [&] {
      // Cells beyond max_cells are dropped but still parsed, so the end of the record is found
      // correctly.
      if (record.cells.size() < max_cells) record.cells.push_back(std::move(cell));
      cell.clear();
    };
    while (i < text.size() && !ended) {
      const char c = text[i];
      if (quoted) {
        if (c == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            cell.push_back('"');
            i += 2;
            continue;
          }
          quoted = false;
          after_quote = true;
          ++i;
          continue;
        }
        // Line breaks inside quotes belong to the cell but still advance the line number. In CR LF
        // just the LF counts.
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
        cell.push_back(c);
        ++i;
        continue;
      }
      if (c == separator) {
        end_cell();
        after_quote = false;
        ++i;
      } else if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
        ++line;
        ended = true;
      } else if (after_quote) {
        // Text after a closing quote is kept but spoils the record: "a"b gives the cell ab.
        record.readable = false;
        cell.push_back(c);
        // A quote opens a quoted cell just at its beginning; in 5"x it is an ordinary character.
        ++i;
      } else if (c == '"' && cell.empty()) {
        quoted = true;
        ++i;
      } else {
        cell.push_back(c);
        ++i;
      }
    }
    // The text ended inside quotes, so this cell has taken in everything after the opening quote.
    if (quoted) record.readable = false;
    end_cell();
    if (!visit(record)) return;
  }
}

std::vector<CsvRecord> read_csv_records(std::string_view text, char separator, std::size_t at_most,
                                        std::size_t max_cells) {
  std::vector<CsvRecord> out;
  // The visitor checks the limit after adding a record, so without this line a limit of 0 would
  // still return one.
  if (at_most == 0) return out;
  for_each_csv_record(
      text, separator,
      [&](CsvRecord& record) {
        out.push_back(std::move(record));
        return out.size() < at_most;
      },
      max_cells);
  return out;
}

std::string csv_header_name(std::string_view cell) {
  std::string_view t = cell;
  while (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
  icu::UnicodeString collapsed;
  bool blank = false;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      // A blank is remembered and written just before the next visible character, so blanks at
      // either end vanish: " Betrag  EUR " becomes "betrag eur".
      blank = true;
      continue;
    }
    if (blank && !collapsed.isEmpty()) collapsed.append(static_cast<UChar>(' '));
    blank = false;
    collapsed.append(c);
  }
  collapsed.toLower(icu::Locale::getRoot());
  std::string out;
  collapsed.toUTF8String(out);
  return out;
}

// Empty cells stay as empty names, so each position still matches its column.
std::vector<std::string> csv_record_fields(const CsvRecord& record) {
  std::vector<std::string> out;
  out.reserve(record.cells.size());
  for (const auto& cell : record.cells) out.push_back(csv_header_name(cell));
  return out;
}

}  // namespace moraven::csv_transfer
