#include "database/file_move_journal.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "database/io_error.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "records/json.hpp"

namespace moraven::database {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkKey = "file_move_mark";

// One journalled move: the mark of its transaction and how to put the file back.
struct JournalLine {
  std::string mark;
  std::string from;
  std::string to;
};

}  // namespace

}  // namespace moraven::database

namespace moraven::records {
// clang-format off
template <>
inline constexpr auto json_form<database::JournalLine> = record("JournalLine", Strict,
    always("mark", &database::JournalLine::mark),
    always("from", &database::JournalLine::from),
    always("to", &database::JournalLine::to));
// clang-format on
}  // namespace moraven::records

namespace moraven::database {

namespace {

// The mark of each connection's open transaction that has journalled a move.
std::mutex marks_mutex;
std::map<sqlite3*, std::string> open_marks;

std::optional<fs::path> journal_of(Connection& connection) {
  const char* file = sqlite3_db_filename(connection.handle(), "main");
  if (file == nullptr || *file == '\0') return std::nullopt;
  return fs::path(std::string(file) + "-moves");
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

Status append_line(const fs::path& journal, const JournalLine& line, bool fresh) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND);
  const int fd = ::open(journal.c_str(), flags, 0600);
  if (fd < 0) return fail(describe_io_error(std::error_code(errno, std::generic_category())));
  const std::string text = records::write_json(line) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written) return fail(describe_io_error(std::error_code(saved, std::generic_category())));
  return {};
}

}  // namespace

Status recover_file_moves(Connection& connection) {
  const auto journal = journal_of(connection);
  if (!journal || !present(*journal)) return {};
  std::vector<JournalLine> lines;
  std::istringstream text(read_text(*journal));
  for (std::string row; std::getline(text, row);)
    if (auto line = records::read_json<JournalLine>(row)) lines.push_back(std::move(*line));
  const auto committed = TRY(read_setting(connection, kMarkKey));
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (committed && *committed == line->mark) continue;
    // Only a move that was made and is not yet undone is put back.
    if (present(line->from) && !present(line->to)) (void)apply_file_move({line->from, line->to});
  }
  std::error_code ignored;
  fs::remove(*journal, ignored);
  return {};
}

Status journal_file_move(Connection& connection, const FileMove& undo) {
  // Outside a transaction there is no commit to keep the move in step with.
  const auto journal = journal_of(connection);
  if (!journal || !connection.in_transaction()) return {};
  std::string mark;
  {
    std::lock_guard lock(marks_mutex);
    if (auto open = open_marks.find(connection.handle()); open != open_marks.end()) mark = open->second;
  }
  const bool first = mark.empty();
  if (first) {
    // What an earlier transaction left is settled before this one starts its own journal.
    TRY(recover_file_moves(connection));
    mark = new_uuid_v4();
    TRY(write_setting(connection, kMarkKey, mark));
    std::lock_guard lock(marks_mutex);
    open_marks[connection.handle()] = mark;
  }
  return append_line(*journal, {mark, undo.from.string(), undo.to.string()}, first);
}

void end_file_move_journal(Connection& connection, bool committed) {
  {
    std::lock_guard lock(marks_mutex);
    if (open_marks.erase(connection.handle()) == 0) return;
  }
  if (!committed) return;
  if (const auto journal = journal_of(connection)) {
    std::error_code ignored;
    fs::remove(*journal, ignored);
  }
}

}  // namespace moraven::database
