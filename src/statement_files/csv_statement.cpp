/*
 * Reads a bank's CSV export into a ParsedStatement. The bytes are decoded to text, find_header
 * tries separators until a row passes as a header, the rows above it are searched for the
 * account's IBAN, and read_row then handles each row below. The header's index counts records, so
 * the second pass must split the text with the same separator. Rows that are no transaction are
 * passed over, but an unreadable amount or a mistyped date fails the whole file with its row
 * number.
 */
#include "statement_files/csv_statement.hpp"

#include <array>
#include <cstdlib>

#include "csv_transfer/csv_reader.hpp"
#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "statement_files/csv_columns.hpp"
#include "statement_files/statement_date.hpp"
#include "tax/bank_values.hpp"
#include "tax/unicode_text.hpp"

namespace moraven::statement_files {

namespace {

using csv_transfer::CsvRecord;

// Applies to each separator anew; a header further down isn't found.
constexpr std::size_t kHeaderSearchRecords = 30;
// Enough cells to tell a header of too many from one that may be; no column
// lies further right.
constexpr std::size_t kCellsRead = kMaxHeaderCells + 1;
// Lower-case words that are searched for anywhere in a cell, so a longer status text containing
// one also counts.
constexpr std::array<std::string_view, 8> kNotBooked = {"vorgemerkt", "pending",   "ausstehend", "declined",
                                                        "reverted",   "abgelehnt", "failed",     "offen"};

struct Header {
  char separator = ';';
  std::size_t index = 0;  // of the header among the records
  StatementColumns columns;
  std::vector<CsvRecord> above;  // the readable records before it
};

std::optional<Header> find_header(std::string_view text) {
  // The first separator under which some row passes as a header wins, even if a later one would
  // match too.
  for (char separator : {';', ',', '\t'}) {
    auto records = csv_transfer::read_csv_records(text, separator, kHeaderSearchRecords, kCellsRead);
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Unreadable records are passed over but still counted in `i`, which keeps the index in step
      // with the count in parse_csv_statement.
      if (!records[i].readable) continue;
      auto columns = statement_columns(csv_transfer::csv_record_fields(records[i]), records[i].cells);
      if (!columns) continue;
      Header header{separator, i, std::move(*columns), {}};
      for (std::size_t j = 0; j < i; ++j)
        if (records[j].readable) header.above.push_back(std::move(records[j]));
      return header;
    }
  }
  return std::nullopt;
}

// A row shorter than the header reads as having empty cells. The view points into the record and
// must not outlive it.
std::string_view cell_of(const CsvRecord& record, std::size_t column) {
  return column < record.cells.size() ? tax::trim_white_space(record.cells[column]) : std::string_view();
}

bool names_not_booked(std::string_view cell) {
  const std::string lower = i18n::lower_case(cell);
  for (std::string_view word : kNotBooked)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// Three non-empty pieces of digits split by "." or "/": a date that was
// meant as one, so the file fails rather than losing the row.
bool looks_like_a_date(std::string_view cell) {
  std::size_t end = 0;
  while (end < cell.size() && tax::white_space_length(cell.substr(end)) == 0) ++end;
  // Only the first word counts, so a time after the date does no harm. "32.01.2025" has three
  // pieces and is a date gone wrong; "01.2025" has two and "Saldo" has letters, so neither is.
  const std::string_view word = cell.substr(0, end);
  int pieces = 1;
  bool digits = false;
  for (char c : word) {
    if (c == '.' || c == '/') {
      if (!digits) return false;
      ++pieces;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      digits = true;
    } else {
      return false;
    }
  }
  return pieces == 3 && digits;
}

// An empty cell counts as euro. The sign is compared first because it also takes three bytes in
// UTF-8.
bool euro_or_empty(std::string_view cell) {
  if (cell.empty() || cell == "€") return true;
  if (cell.size() != 3) return false;
  const auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  return up(cell[0]) == 'E' && up(cell[1]) == 'U' && up(cell[2]) == 'R';
}

// The trimmed cells of the columns without the empty ones and "NOTPROVIDED",
// joined by single blanks.
std::string joined_cells(const CsvRecord& record, const std::vector<std::size_t>& columns) {
  std::string out;
  for (std::size_t column : columns) {
    const std::string_view cell = cell_of(record, column);
    if (cell.empty() || cell == "NOTPROVIDED") continue;
    if (!out.empty()) out.push_back(' ');
    out.append(cell);
  }
  return out;
}

std::string amount_unreadable(const CsvRecord& record) {
  return i18n::translate("core-receipts.statementAmountUnreadable", {{"row", record.line}});
}

// Empty is 0; anything else must read as an amount.
Result<std::int64_t> amount_cell(const CsvRecord& record, std::size_t column) {
  const std::string_view cell = cell_of(record, column);
  if (cell.empty()) return 0;
  auto cents = tax::parse_amount_cents(cell);
  if (!cents) return fail(amount_unreadable(record));
  return *cents;
}

// A filled amount cell wins; an empty one falls through to the debit and credit pair, if the
// header has it.
Result<std::int64_t> row_amount(const CsvRecord& record, const StatementColumns& columns) {
  if (columns.amount && !cell_of(record, *columns.amount).empty())
    return amount_cell(record, *columns.amount);
  if (columns.debit) {
    const std::int64_t credit = TRY(amount_cell(record, *columns.credit));
    const std::int64_t debit = TRY(amount_cell(record, *columns.debit));
    // Absolute values make the column alone decide the direction: a debit written as 50,00 or as
    // -50,00 gives -5000 either way.
    return std::llabs(credit) - std::llabs(debit);
  }
  return 0;
}

// One row below the header; rows that are no transaction add nothing.
Status read_row(const CsvRecord& record, const StatementColumns& columns, ParsedStatement& statement) {
  // The checks run in a fixed order: text rows, zero rows, pending rows, foreign rows. A row is
  // therefore counted in at most one of the skip counters, and the account is taken only from rows
  // that pass them all.
  const std::string_view date_cell = cell_of(record, columns.date);
  const auto date = parse_statement_date(date_cell);
  bool booked = !date_cell.empty() && !names_not_booked(date_cell);
  for (std::size_t column : columns.status)
    if (names_not_booked(cell_of(record, column))) booked = false;
  // A booked row without a readable date is usually a footer or a remark and is ignored, unless
  // the cell looks like a date.
  if (!date && booked && !date_cell.empty()) {
    if (looks_like_a_date(date_cell))
      return fail(i18n::translate("core-receipts.statementDateUnreadable",
                                  {{"row", record.line}, {"date", std::string(date_cell)}}));
    return {};
  }
  // Read before the pending check, so that rows without any amount aren't counted as pending. An
  // unreadable amount thus fails the file even in a pending row.
  const std::int64_t amount = TRY(row_amount(record, columns));
  const std::int64_t fee = columns.fee ? TRY(amount_cell(record, *columns.fee)) : 0;
  if (amount == 0 && fee == 0) return {};
  if (!date || !booked) {
    ++statement.skipped_pending;
    return {};
  }
  for (std::size_t column : columns.currency) {
    if (!euro_or_empty(cell_of(record, column))) {
      ++statement.skipped_foreign;
      return {};
    }
  }
  for (std::size_t column : columns.ownAccount)
    if (auto iban = tax::normalize_iban(cell_of(record, column)))
      TRY(set_statement_account(statement, *iban));

  // The payer is the other side for incoming money and the payee otherwise. If the header lacks
  // the column needed, the general counterparty columns are joined instead.
  std::string counterparty;
  if (amount > 0 && columns.payer)
    counterparty = std::string(cell_of(record, *columns.payer));
  else if (amount <= 0 && columns.payee)
    counterparty = std::string(cell_of(record, *columns.payee));
  else
    counterparty = joined_cells(record, columns.counterparty);
  const std::string purpose = joined_cells(record, columns.purpose);

  // The amount is gross here, so the fee becomes a line of its own with the sign it has in the
  // file: 100,00 with a fee of -2,50 gives 10000 and -250. A row with only a fee still gives that
  // one line.
  if (fee != 0) {
    const std::string fee_purpose = columns.feeLabel + " " + counterparty + " " + purpose;
    TRY(add_statement_line(statement, *date, fee, "PayPal", fee_purpose, std::nullopt, std::nullopt));
  }
  if (amount != 0) {
    std::optional<std::string> iban;
    if (columns.counterpartyIban) iban = tax::normalize_iban(cell_of(record, *columns.counterpartyIban));
    std::optional<std::string_view> reference;
    if (columns.transactionId) reference = cell_of(record, *columns.transactionId);
    TRY(add_statement_line(statement, *date, amount, counterparty, purpose, std::move(iban), reference));
  }
  return {};
}

}  // namespace

Result<ParsedStatement> parse_csv_statement(std::string_view bytes) {
  const std::string text = csv_transfer::decode_text_utf8_or_cp1252(bytes);
  auto header = find_header(text);
  if (!header) return fail(i18n::translate("core-receipts.statementUnrecognized"));
  ParsedStatement statement;
  // Takes the first cell that reads as an IBAN and then stops, as another IBAN further down could
  // belong to a different account and be refused.
  for (const CsvRecord& record : header->above) {
    bool found = false;
    for (const std::string& cell : record.cells) {
      if (auto iban = tax::normalize_iban(cell)) {
        TRY(set_statement_account(statement, *iban));
        found = true;
        break;
      }
    }
    if (found) break;
  }
  // The rows are read one at a time, so a file of empty lines costs no memory.
  Status read = {};
  std::size_t index = 0;
  csv_transfer::for_each_csv_record(
      text, header->separator,
      [&](const CsvRecord& record) {
        // Passes over everything up to and including the header: with the header at index 2,
        // record 3 is the first to be read.
        if (index++ <= header->index) return true;
        // Stricter than the header search: below the header an unreadable record fails the file
        // instead of being left out.
        if (!record.readable)
          read = fail(i18n::translate("core-receipts.statementUnrecognized"));
        else
          read = read_row(record, header->columns, statement);
        // False after a failure, so that no later row replaces the first error.
        return read.has_value();
      },
      kCellsRead);
  // The callback can only store its error, so it has to be passed on here before the statement is
  // returned.
  TRY(std::move(read));
  return statement;
}

}  // namespace moraven::statement_files
