#pragma once
// A statement file the user picked, whatever kind it is: a ZIP archive of
// camt files, one camt XML document, or a CSV export. The contents decide
// which reader reads them; the result is sorted by date and has lines.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "statement_files/statement.hpp"

namespace moraven::app {
class Application;
}
namespace moraven::storage {
class Storage;
}

namespace moraven::statement_files {

inline constexpr std::uint64_t kMaxStatementFileBytes = 20971520;

// "PK" at the start is an archive, "<" after white space is camt XML,
// everything else CSV (a UTF-8 byte-order mark in front is passed over).
// A statement without a booked euro line fails with
// "core-receipts.statementNoLines".
[[nodiscard]] Result<ParsedStatement> parse_statement(std::string_view bytes);

// Reads a picked file named .csv, .xml or .zip (any letter case) of at most
// 20 MiB and parses it.
[[nodiscard]] Result<ParsedStatement> read_statement_file(app::Application& app, storage::Storage& storage,
                                                          std::string_view path);

}  // namespace moraven::statement_files
