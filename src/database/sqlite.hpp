#pragma once
// A thin owner of one SQLite connection and its prepared statements. Every
// failure comes back as the library's own message text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace moraven::database {

using Blob = std::vector<std::uint8_t>;

// One positional parameter value.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;
using SqlValues = std::vector<SqlValue>;

enum class OpenMode {
  // The workspace database: read-write, created when missing.
  read_write_create,
  // A database of another program or a backup: read-only and defensive;
  // triggers and views stored in the file never run.
  read_only_untrusted,
};

class Statement;
class StatementCache;

class Connection {
 public:
  [[nodiscard]] static Result<Connection> open(const std::filesystem::path& file, OpenMode mode);
  [[nodiscard]] static Result<Connection> open_in_memory();

  Connection() = default;
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // Runs a fixed batch of statements (no parameters).
  [[nodiscard]] Status execute(std::string_view sql);
  // Prepares a statement; the connection keeps the 64 most recently used ones
  // and hands them out again, reset and unbound, for the same SQL text.
  [[nodiscard]] Result<Statement> prepare(std::string_view sql);
  // Prepares, binds the values to ?1.. and runs the statement to its end.
  [[nodiscard]] Status run(std::string_view sql, const SqlValues& values = {});

  // True while a transaction is open (the autocommit mode is off).
  bool in_transaction() const;
  std::string last_error() const;
  [[nodiscard]] Status set_busy_timeout_ms(int ms);
  enum class Checkpoint { full, truncate };
  // Copies the write-ahead log into the database file (the C interface: the
  // pragma form fails right after a schema change on this connection).
  [[nodiscard]] Status checkpoint(Checkpoint mode);
  [[nodiscard]] Result<std::int64_t> user_version();
  [[nodiscard]] Status set_user_version(std::int64_t version);

  void close();

 private:
  explicit Connection(sqlite3* db);
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
};

class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds value i to ?(i+1); the count must match the statement's parameters.
  [[nodiscard]] Status bind_all(const SqlValues& values);
  [[nodiscard]] Status bind(int index, const SqlValue& value);
  // Advances to the next row: true with a row, false at the end.
  [[nodiscard]] Result<bool> step();
  [[nodiscard]] Status reset();

  int column_count() const;
  bool column_is_null(int column) const;
  // Column readers: a value of another SQLite kind is a type error naming the column.
  [[nodiscard]] Result<std::string> text(int column) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_text(int column) const;
  [[nodiscard]] Result<std::int64_t> integer(int column) const;
  [[nodiscard]] Result<std::uint64_t> non_negative(int column) const;
  [[nodiscard]] Result<bool> boolean(int column) const;
  [[nodiscard]] Result<double> real(int column) const;
  [[nodiscard]] Result<std::optional<double>> optional_real(int column) const;
  [[nodiscard]] Result<std::optional<std::int64_t>> optional_integer(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<StatementCache> cache, std::string sql)
      : db_(db), stmt_(stmt), cache_(std::move(cache)), sql_(std::move(sql)) {}
  std::string error() const;
  void release();
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<StatementCache> cache_;  // where the statement goes back to
  std::string sql_;
};

// A deferred transaction that rolls back unless committed.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> begin(Connection& connection);
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  [[nodiscard]] Status commit();
  void rollback();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
  bool open_ = true;
};

// Decodes the UTF-8 character at `i`: false for a malformed sequence (its
// first byte then counts as one character of `length` 1).
bool decode_utf8(std::string_view text, std::size_t i, char32_t& code, std::size_t& length);
// Whether a text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text SQLite gives a failure code when no connection carries a message.
std::string sqlite_error_text(int code);

}  // namespace moraven::database
