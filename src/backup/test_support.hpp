/*
 * Sets up workspaces on disk and turns their state into plain strings that tests can compare.
 * add_receipt writes the files first and then the matching database row, while the dump functions
 * read rows and files back in a fixed order. Dumps taken before and after an operation are
 * therefore equal exactly when the text they record is unchanged. Functions that read or write the
 * database through a Storage hold its connection lock until they return, so a caller must not
 * already hold it.
 */
#pragma once
// Workspaces with receipts and their files for the backup tests, hostile
// archives made with python3's zipfile, and small readers of the result.

#include <fmt/format.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/sqlite.hpp"
#include "storage/files.hpp"
#include "storage/storage.hpp"
#include "testing/shell.hpp"

namespace moraven::backup::test {

using testing::shell_quoted;

namespace fs = std::filesystem;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates missing parent folders and replaces the content of an existing file.
inline void spit(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A JSON string literal of a text (paths in command arguments).
inline std::string records_json_text(std::string_view text) {
  // Quotes and backslashes are the only characters escaped, so a"b becomes "a\"b"; control
  // characters pass through as they are and do not belong in the input.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

inline int run_shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code: a command ending with exit 3 gives 3
  // here, and one killed by a signal gives -1.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Adds a receipt row whose original lies below root/originals/2025 and,
// when asked, a filed copy below root/Belege.
inline void add_receipt(storage::Storage& storage, const fs::path& root, const std::string& id,
                        const std::string& file_name, const std::string& bytes, bool filed = false) {
  const fs::path original = root / "originals" / "2025" / file_name;
  spit(original, bytes);
  std::optional<std::string> filed_path;
  if (filed) {
    const fs::path copy = root / "Belege" / "2025" / file_name;
    spit(copy, bytes);
    filed_path = copy.string();
  }
  auto guard = storage.lock_connection_for_swap();
  database::SqlValue filed_value;
  if (filed_path) filed_value = *filed_path;
  // The vendor is built from the first four characters of the id, so bbbbbbbb-... becomes "Vendor
  // bbbb". The stored hash is taken from the same bytes that were written to the file.
  auto done = guard.connection().run(
      "INSERT INTO receipts(id, vendor, invoice_date, invoice_number, original_file_name, original_path, "
      "filed_path,"
      " created_at, content_hash, status) VALUES(?1, ?2, '2025-03-01', '', ?3, ?4, ?5, "
      "'2025-03-01T10:00:00Z', ?6,"
      " 'Abgelegt')",
      {id, "Vendor " + id.substr(0, 4), file_name, original.string(), filed_value,
       storage::sha256_hex(bytes)});
  if (!done) throw std::runtime_error(done.error());
}

// The rows of a table as text, in a fixed order, with `root` written as ROOT.
inline std::string table_dump(database::Connection& connection, const std::string& table,
                              const fs::path& root) {
  // A table name cannot be a bound parameter, so it is joined into the SQL. Sorting by the first
  // column gives a fixed order when that column is unique.
  auto statement = connection.prepare("SELECT * FROM " + table + " ORDER BY 1");
  if (!statement) throw std::runtime_error(statement.error());
  std::string dump;
  while (true) {
    auto row = statement->step();
    // The outer result reports a failed step, the inner flag says whether there is another row.
    if (!row) throw std::runtime_error(row.error());
    if (!*row) break;
    for (int column = 0; column < statement->column_count(); ++column) {
      if (statement->column_is_null(column)) {
        dump += "NULL|";
        continue;
      }
      auto text = statement->text(column);
      std::string value;
      // Text is tried first, then integer, then real; a value that is none of these leaves an
      // empty field.
      if (text) {
        value = *text;
      } else if (auto number = statement->integer(column)) {
        value = std::to_string(*number);
      } else if (auto real = statement->real(column)) {
        value = fmt::format("{}", *real);
      }
      const std::string prefix = root.string();
      // With root /tmp/b, the path /tmp/b/originals/2025/x.pdf turns into
      // ROOT/originals/2025/x.pdf, so dumps of workspaces in different folders can be compared.
      // The root must not be empty, since an empty prefix would match at every position.
      for (std::size_t at = value.find(prefix); at != std::string::npos; at = value.find(prefix, at)) {
        value.replace(at, prefix.size(), "ROOT");
      }
      dump += value + "|";
    }
    dump += "\n";
  }
  return dump;
}

inline std::string receipts_dump(storage::Storage& storage, const fs::path& root) {
  auto guard = storage.lock_connection_for_swap();
  return table_dump(guard.connection(), "receipts", root);
}

// Every file below a folder with its SHA-256, relative names sorted.
inline std::string files_dump(const fs::path& folder) {
  std::vector<std::string> lines;
  if (!fs::exists(folder)) return {};
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are skipped, so an empty subfolder does not show up in the dump.
    if (!entry.is_regular_file()) continue;
    auto hash = storage::sha256_file_hex(entry.path());
    // A file that cannot be hashed still gets its line, with "?" in place of the hash.
    lines.push_back(fs::relative(entry.path(), folder).generic_string() + " " + (hash ? *hash : "?"));
  }
  // Directory iteration has no defined order; sorting makes two dumps comparable.
  std::sort(lines.begin(), lines.end());
  std::string dump;
  for (const auto& line : lines) dump += line + "\n";
  return dump;
}

// Names directly in a folder that start with a prefix.
inline std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload makes a missing folder yield an empty list instead of an exception.
  // The names come in no particular order.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

}  // namespace moraven::backup::test
