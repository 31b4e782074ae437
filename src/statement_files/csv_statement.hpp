#pragma once
// Statements from the CSV exports of banks and payment services. The
// separator (";", "," or TAB) and the header row among the first 30 records
// are found by the column names German and English exports use; the rows
// below become statement lines. Title rows above the header may name the
// account's IBAN.

#include <string_view>

#include "core/result.hpp"
#include "statement_files/statement.hpp"

namespace moraven::statement_files {

// `bytes` without a byte-order mark, UTF-8 or else Windows-1252.
[[nodiscard]] Result<ParsedStatement> parse_csv_statement(std::string_view bytes);

}  // namespace moraven::statement_files
