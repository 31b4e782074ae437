/*
 * Runs the query helpers shared over a connection and the file moves that accompany a transaction.
 * The row queries pass their first column through one loop and differ in the container they fill.
 * The file helpers carry out single moves and, after a failed commit, run the given undo moves
 * backwards.
 */
#include "database/query.hpp"

#include <limits>
#include <system_error>

#include "database/io_error.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"

namespace moraven::database {

namespace {

// Hands over one text per row. An error part-way returns at once, and the callers then answer the
// error instead of the rows gathered so far.
template <class Collect>
Status each_first_column(Connection& connection, std::string_view sql, const SqlValues& values, Collect collect) {
  auto statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all(values));
  while (TRY(statement.step())) collect(TRY(statement.text(0)));
  return {};
}

}  // namespace

Result<std::vector<std::string>> query_rows(Connection& connection, std::string_view sql, const SqlValues& values) {
  std::vector<std::string> rows;
  TRY(each_first_column(connection, sql, values, [&](std::string text) { rows.push_back(std::move(text)); }));
  return rows;
}

Result<std::unordered_set<std::string>> query_row_set(Connection& connection, std::string_view sql,
                                                      const SqlValues& values) {
  std::unordered_set<std::string> rows;
  TRY(each_first_column(connection, sql, values, [&](std::string text) { rows.insert(std::move(text)); }));
  return rows;
}

Result<std::set<std::string>> query_bank_link_entries(Connection& connection, const std::string& line_ids_json) {
  std::set<std::string> rows;
  // json_each turns the array into rows, so a list of ids needs one bound value; an entry linked
  // to several of the lines appears once.
  TRY(each_first_column(connection,
                        "SELECT entry_id FROM bank_links WHERE line_id IN (SELECT value FROM json_each(?1))",
                        {line_ids_json}, [&](std::string text) { rows.insert(std::move(text)); }));
  return rows;
}

Result<std::int64_t> next_revision(Connection& connection, std::string_view sql, const SqlValues& values,
                                   const std::string& exhausted) {
  auto statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all(values));
  if (!TRY(statement.step())) return fail(std::string("Query returned no rows"));
  const std::uint64_t current = TRY(statement.non_negative(0));
  // Checked before adding, since one more than the largest signed value would overflow. A current
  // value of 41 gives 42.
  if (current >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail(exhausted);
  return static_cast<std::int64_t>(current) + 1;
}

std::string replace_disk_full_text(std::string_view text) {
  static constexpr std::string_view kPhrase = "database or disk is full";
  if (text.find(kPhrase) == std::string_view::npos) return std::string(text);
  const std::string replacement = i18n::translate("core-storage.storageFull");
  std::string result;
  std::size_t start = 0;
  // In "x: database or disk is full (13)" the phrase is found at 3, so "x: " and the message are
  // appended and the search resumes at 27; " (13)" follows after the loop. Searching the source
  // text means the replacement is never scanned again.
  while (true) {
    const std::size_t at = text.find(kPhrase, start);
    if (at == std::string_view::npos) break;
    result.append(text.substr(start, at - start));
    result.append(replacement);
    start = at + kPhrase.size();
  }
  result.append(text.substr(start));
  return result;
}

bool event_id_matches(const std::optional<std::string>& id, std::string_view event_id) {
  if (!id) return false;
  if (!is_uuid_text(*id)) return true;
  return *id == event_id;
}

Status apply_file_move(const FileMove& move) {
  std::error_code error;
  // A bare file name has no parent, and creating an empty path would fail.
  if (move.to.has_parent_path()) std::filesystem::create_directories(move.to.parent_path(), error);
  if (error) return fail(describe_io_error(error));
  std::filesystem::rename(move.from, move.to, error);
  if (error) return fail(describe_io_error(error));
  return {};
}

Status rows_or_error_text(Status commit, const std::vector<FileMove>& undo_moves) {
  if (commit) return {};
  // Moves that build on each other need the reverse order: after a to b and b to c, c must return
  // to b before b returns to a. A failed undo does not stop the others, and the commit's error is
  // still the one answered.
  for (auto it = undo_moves.rbegin(); it != undo_moves.rend(); ++it) (void)apply_file_move(*it);
  return commit;
}

}  // namespace moraven::database
