#pragma once
// The shared query operations over the workspace connection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::database {

// The first column of every row, as text, in row order.
[[nodiscard]] Result<std::vector<std::string>> query_rows(Connection& connection, std::string_view sql,
                                                          const SqlValues& values = {});
// The same texts as a set without duplicates.
[[nodiscard]] Result<std::unordered_set<std::string>> query_row_set(Connection& connection, std::string_view sql,
                                                                    const SqlValues& values = {});
// The entry ids linked to the bank lines named by a JSON array text of ids.
[[nodiscard]] Result<std::set<std::string>> query_bank_link_entries(Connection& connection,
                                                                    const std::string& line_ids_json);

// The integer the query selects, plus one; `exhausted` when it reached the
// largest signed 64-bit value.
[[nodiscard]] Result<std::int64_t> next_revision(Connection& connection, std::string_view sql,
                                                 const SqlValues& values, const std::string& exhausted);

// Every occurrence of SQLite's full-disk phrase becomes the user's
// "storage full" message.
std::string replace_disk_full_text(std::string_view text);

// True when the id is present and either not a UUID or equal to the event id.
bool event_id_matches(const std::optional<std::string>& id, std::string_view event_id);

// A file move made during a transaction, to be undone when its commit fails.
struct FileMove {
  std::filesystem::path from;
  std::filesystem::path to;
};

// Carries out one move: creates the target's folders, renames the file.
[[nodiscard]] Status apply_file_move(const FileMove& move);

// Finishes a transaction that moved files: on a failed commit the undo
// moves run, the last first, and the commit's error is answered.
[[nodiscard]] Status rows_or_error_text(Status commit, const std::vector<FileMove>& undo_moves);

}  // namespace moraven::database
