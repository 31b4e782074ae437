#pragma once
// The one CSV form of the program's spreadsheet files (asset register,
// receipt export, tax evaluation, DATEV batch, ...): UTF-8 with a byte-order
// mark, ";" between fields, double quotes only where a field needs them, and
// LF at the end of each record. Records may differ in length, so a title line
// of one field can stand before a header line of many.

#include <string>
#include <string_view>
#include <vector>

namespace moraven::csv_transfer {

class CsvWriter {
 public:
  // Appends one record and its LF to the buffer.
  void write_record(const std::vector<std::string>& fields);

 private:
  friend CsvWriter open_csv_writer(std::string& buffer);
  explicit CsvWriter(std::string& buffer) : buffer_(&buffer) {}
  std::string* buffer_;
};

// A writer whose output goes straight into `buffer`, after the three bytes of
// the byte-order mark it appends first. The buffer must outlive the writer.
CsvWriter open_csv_writer(std::string& buffer);

}  // namespace moraven::csv_transfer
