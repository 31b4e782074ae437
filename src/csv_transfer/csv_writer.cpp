/*
 * Appends semicolon-separated records to a string the caller owns, after a byte-order mark that
 * open_csv_writer puts there once.
 */
#include "csv_transfer/csv_writer.hpp"

namespace moraven::csv_transfer {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool needs_quotes(std::string_view field) { return field.find_first_of(";\"\r\n") != std::string_view::npos; }

void append_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    // Doubling stops an inner quote from closing the field: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

CsvWriter open_csv_writer(std::string& buffer) {
  buffer += kByteOrderMark;
  return CsvWriter(buffer);
}

void CsvWriter::write_record(const std::vector<std::string>& fields) {
  std::string& out = *buffer_;
  // A lone empty field would read back as an empty line, so it is quoted.
  if (fields.size() == 1 && fields.front().empty()) {
    out += "\"\"\n";
    return;
  }
  // An empty list of fields skips this loop and leaves a bare LF.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ';';
    append_field(out, fields[i]);
  }
  out += '\n';
}

}  // namespace moraven::csv_transfer
