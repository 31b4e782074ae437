/*
 * Reads a picked statement file and picks the reader from its first bytes, not its name. The
 * extension only decides whether a file is accepted; its bytes then go through parse_statement,
 * which has them read as archive, camt or CSV, refuses a result without lines and sorts the rest
 * by date. A failure at any step is returned at once through TRY.
 */
#include "statement_files/statement_file.hpp"

#include <array>
#include <filesystem>

#include "i18n/translate.hpp"
#include "statement_files/camt_archive.hpp"
#include "statement_files/camt_statement.hpp"
#include "statement_files/csv_statement.hpp"
#include "storage/granted_paths.hpp"

namespace moraven::statement_files {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Result<ParsedStatement> read_contents(std::string_view bytes) {
  std::string_view text = bytes;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  ParsedStatement statement;
  // Holds for the two camt branches, which fill this object. The CSV branch returns a statement of
  // its own, so the flag does not reach it.
  statement.from_camt = true;
  if (bytes.starts_with("PK")) {
    TRY(parse_camt_archive(bytes, statement));
    return statement;
  }
  // The byte-order mark is already gone from `text`, so it cannot hide the "<". parse_camt still
  // receives the original bytes, mark included.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '<') {
    TRY(parse_camt(bytes, statement));
    return statement;
  }
  return parse_csv_statement(text);
}

bool statement_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (extension.empty()) return false;
  extension.erase(0, 1);
  // Lowers ASCII letters only, independent of the locale: ".CSV" has lost its dot above and
  // becomes "csv".
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return extension == "csv" || extension == "xml" || extension == "zip";
}

}  // namespace

Result<ParsedStatement> parse_statement(std::string_view bytes) {
  ParsedStatement statement = TRY(read_contents(bytes));
  if (statement.lines.empty()) return fail(i18n::translate("core-receipts.statementNoLines"));
  sort_statement(statement);
  return statement;
}

Result<ParsedStatement> read_statement_file(app::Application& app, storage::Storage& storage,
                                            std::string_view path) {
  const storage::PickedFileProfile profile{statement_extension, "core-storage.unsupportedStatementFile",
                                           kMaxStatementFileBytes};
  const std::string bytes = TRY(storage::read_picked_file(app, storage, path, profile));
  return parse_statement(bytes);
}

}  // namespace moraven::statement_files
