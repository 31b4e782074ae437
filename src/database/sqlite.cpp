/*
 * Wraps SQLite connections, prepared statements and transactions so that failures come back as
 * results with a readable text. A connection compiles SQL or takes an idle statement from its
 * cache, the caller binds, steps and reads columns, and the statement's destructor hands it back.
 * Statements share ownership of the cache, so they may outlive the closing of their connection.
 * Column readers check the stored type instead of letting SQLite convert it. A transaction that is
 * dropped without a commit rolls back, and both outcomes are passed on to the file move journal.
 */
#include "database/sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <list>
#include <utility>

#include "core/failure_points.hpp"
#include "database/file_move_journal.hpp"
#include "database/storage_fault.hpp"

namespace moraven::database {

// The idle prepared statements of one connection, most recently used first.
class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Runs when the last holder lets go, which may be a statement that outlived its connection.
  ~StatementCache() { close(); }

  // An idle statement for exactly this SQL text, or null.
  sqlite3_stmt* take(std::string_view sql) {
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if (it->first == sql) {
        sqlite3_stmt* stmt = it->second;
        // The entry leaves the list while in use, so a second prepare of the same text gets a
        // statement of its own and two callers never share one cursor.
        idle_.erase(it);
        return stmt;
      }
    }
    return nullptr;
  }

  // Keeps a finished statement for the next use of its SQL text.
  void give_back(std::string sql, sqlite3_stmt* stmt) {
    // sqlite3_reset returns the error of the last step, so a statement that failed is finalized
    // rather than reused. The duplicate check keeps one idle copy per text when two were in use at
    // once.
    if (closed_ || sqlite3_reset(stmt) != SQLITE_OK || take_duplicate(sql)) {
      sqlite3_finalize(stmt);
      return;
    }
    // A reset keeps the bound values. Clearing them frees their copies and stops the next user
    // from inheriting them.
    sqlite3_clear_bindings(stmt);
    idle_.emplace_front(std::move(sql), stmt);
    // The new entry is at the front, so a 65th idle statement pushes out the one at the back,
    // which has been unused longest.
    if (idle_.size() > kCapacity) {
      sqlite3_finalize(idle_.back().second);
      idle_.pop_back();
    }
  }

  // Finalizes every idle statement; statements still in use are finalized
  // when they come back.
  void close() {
    for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
    idle_.clear();
    // From here on give_back finalizes whatever arrives. Without this flag, late statements would
    // sit in the list and keep the closed database handle alive.
    closed_ = true;
  }

 private:
  // True when an idle copy of this SQL text is already kept.
  bool take_duplicate(std::string_view sql) const {
    for (const auto& entry : idle_)
      if (entry.first == sql) return true;
    return false;
  }

  std::list<std::pair<std::string, sqlite3_stmt*>> idle_;
  bool closed_ = false;
};

namespace {

// Must run before any further call on the handle, because SQLite's message and system error number
// describe the most recent failure only. A null handle falls back to the general text for the
// code.
std::string message_of(sqlite3* db, int code) {
  if (db != nullptr) {
    // A full disk or a read-only or denied folder under the database speaks
    // the storage texts, not SQLite's "disk I/O error".
    switch (code & 0xFF) {
      case SQLITE_IOERR:
      case SQLITE_FULL:
      case SQLITE_CANTOPEN:
      case SQLITE_READONLY:
        if (auto text = storage_fault_text(sqlite3_system_errno(db))) return *text;
        break;
      default: break;
    }
    const char* text = sqlite3_errmsg(db);
    if (text != nullptr) return text;
  }
  return sqlite_error_text(code);
}

// A row that a REPLACE removes runs the delete triggers of its table, as
// any other removed row does, so that what the triggers keep stays exact.
constexpr std::string_view kRecursiveTriggers = "PRAGMA recursive_triggers = ON;";

const char* kind_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

std::string sqlite_error_text(int code) { return sqlite3_errstr(code); }

// ---------------------------------------------------------------- Connection

Result<Connection> Connection::open(const std::filesystem::path& file, OpenMode mode) {
  // NOMUTEX leaves out SQLite's own locking of the handle, so one connection must not be used by
  // two threads at the same time.
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::read_write_create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::read_only_untrusted: flags |= SQLITE_OPEN_READONLY; break;
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It holds the message, so the text is copied
    // first, and it has to be closed all the same.
    std::string text = message_of(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(text));
  }
  sqlite3_extended_result_codes(db, 1);
  // From this point the object owns the handle, so each early return below closes it.
  Connection connection(db);
  if (mode == OpenMode::read_only_untrusted) {
    // Nothing stored in a foreign file may run code of its own while we read it.
    int ignored = 0;
    // A single refused option fails the whole open, so no caller gets a connection with only some
    // of these limits in force.
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored) != SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored) != SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored) != SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored) != SQLITE_OK) {
      return fail(connection.last_error());
    }
  } else {
    TRY(connection.execute(kRecursiveTriggers));
  }
  return connection;
}

Result<Connection> Connection::open_in_memory() {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    std::string text = message_of(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(text));
  }
  sqlite3_extended_result_codes(db, 1);
  Connection connection(db);
  TRY(connection.execute(kRecursiveTriggers));
  return connection;
}

// The cache is shared rather than owned outright, since each prepared statement holds a reference
// for its way back.
Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
  // With a null handle and an empty cache the source's destructor has nothing to close, and its
  // prepare and execute fail with a misuse error.
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old handle would leak if it were overwritten. The self-assignment check matters because
    // this call would otherwise close the handle about to be kept.
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { close(); }

// May be called repeatedly. Idle statements go first; if others are still in use, sqlite3_close_v2
// defers the real closing until the last of them is finalized.
void Connection::close() {
  if (cache_) {
    cache_->close();
    cache_.reset();
  }
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

Status Connection::execute(std::string_view sql) {
  if (db_ == nullptr) return fail(sqlite_error_text(SQLITE_MISUSE));
  // sqlite3_exec needs a terminated string, which a string_view does not promise. Unlike prepare,
  // it runs every statement in the text.
  const std::string text(sql);
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error != nullptr ? std::string(error) : message_of(db_, rc);
    // The message was allocated by SQLite, so it is copied before being freed here. Freeing null
    // does nothing.
    sqlite3_free(error);
    return fail(std::move(message));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (db_ == nullptr) return fail(sqlite_error_text(SQLITE_MISUSE));
  if (cache_) {
    // A kept statement was reset and its bindings cleared on return, so it behaves like a new one.
    // The SQL text travels along as its cache key and must match exactly; a different space means
    // a new compilation.
    if (sqlite3_stmt* kept = cache_->take(sql)) return Statement(db_, kept, cache_, std::string(sql));
  }
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the text need not be terminated. Only its first statement is
  // compiled, and the rest is not reported.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(message_of(db_, rc));
  }
  // Text made up of blanks or comments compiles without error but yields no statement.
  if (stmt == nullptr) return fail(std::string("empty SQL statement"));
  return Statement(db_, stmt, cache_, std::string(sql));
}

Status Connection::run(std::string_view sql, const SqlValues& values) {
  auto statement = TRY(prepare(sql));
  TRY(statement.bind_all(values));
  // Steps to the end so that the whole statement takes effect; any rows it returns are dropped.
  while (TRY(statement.step())) {
  }
  return {};
}

// SQLite leaves autocommit mode while a transaction is open, including one started by a plain
// BEGIN through execute.
bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

// The generic code skips the storage texts in message_of, so this gives SQLite's own message.
std::string Connection::last_error() const { return message_of(db_, SQLITE_ERROR); }

Status Connection::set_busy_timeout_ms(int ms) {
  const int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return fail(message_of(db_, rc));
  return {};
}

Status Connection::checkpoint(Checkpoint mode) {
  int kind = SQLITE_CHECKPOINT_FULL;
  switch (mode) {
    case Checkpoint::full: kind = SQLITE_CHECKPOINT_FULL; break;
    case Checkpoint::truncate: kind = SQLITE_CHECKPOINT_TRUNCATE; break;
  }
  // A null database name covers all attached databases. Truncate does the work of full and then
  // cuts the log file to zero bytes. A checkpoint blocked by other connections comes back as a
  // failure.
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, kind, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(message_of(db_, rc));
  return {};
}

Result<std::int64_t> Connection::user_version() {
  auto statement = TRY(prepare("PRAGMA user_version"));
  if (!TRY(statement.step())) return fail(std::string("Query returned no rows"));
  return statement.integer(0);
}

Status Connection::set_user_version(std::int64_t version) {
  // A pragma takes no parameters; the number is ours, never outside input.
  return execute(fmt::format("PRAGMA user_version = {}", version));
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), cache_(std::move(other.cache_)), sql_(std::move(other.sql_)) {
  // A null stmt_ marks the moved-from object, so release() does nothing for it and the statement
  // goes back once.
  other.stmt_ = nullptr;
  other.db_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = other.db_;
    stmt_ = other.stmt_;
    cache_ = std::move(other.cache_);
    sql_ = std::move(other.sql_);
    other.stmt_ = nullptr;
    other.db_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { release(); }

// Statements from a closed connection also take the cache path, where the closed flag gets them
// finalized.
void Statement::release() {
  if (stmt_ == nullptr) return;
  if (cache_) {
    cache_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_.reset();
}

std::string Statement::error() const { return message_of(db_, SQLITE_ERROR); }

Status Statement::bind_all(const SqlValues& values) {
  // This is the highest parameter index, so a query that uses ?1 twice still needs one value. The
  // count must match because SQLite treats an unbound parameter as NULL without an error.
  const int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<int>(values.size()) != expected) {
    return fail(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", values.size(), expected));
  }
  // SQLite numbers parameters from 1: values[0] goes to ?1.
  for (std::size_t i = 0; i < values.size(); ++i) TRY(bind(static_cast<int>(i) + 1, values[i]));
  return {};
}

Status Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the value may be destroyed before the
    // statement is stepped.
    rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (const auto* b = std::get_if<Blob>(&value)) {
    rc = sqlite3_bind_blob64(stmt_, index, b->data(), b->size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) return fail(message_of(db_, rc));
  return {};
}

// True means a row is ready to be read, false that the statement has finished.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(message_of(db_, rc));
}

Status Statement::reset() {
  // Bound values stay in place for another run. If the last step failed, this reports that same
  // error again although the statement has been reset.
  const int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) return fail(message_of(db_, rc));
  return {};
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

namespace {

std::string type_error(sqlite3_stmt* stmt, int column, int type) {
  const char* name = sqlite3_column_name(stmt, column);
  return fmt::format("Invalid column type {} at index: {}, name: {}", kind_name(type), column,
                     name != nullptr ? name : "");
}

}  // namespace

// The index must lie inside the text. On failure the outputs stay at U+FFFD and length 1, so a
// caller can put in the replacement character and go on one byte later.
bool decode_utf8(std::string_view text, std::size_t i, char32_t& code, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[i]);
  length = 1;
  code = 0xFFFD;
  if (c < 0x80) {
    code = c;
    return true;
  }
  std::size_t extra = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    // A continuation byte with no lead byte before it, or a byte from 0xF8 up, cannot start a
    // character.
    return false;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits. For E2 82 AC the lead gives 0x2, then 0x82, then
    // 0x20AC, with a length of 3.
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  // Refuses characters written longer than needed (C0 80 would be 0), values above 0x10FFFF (F4 90
  // 80 80 gives 0x110000) and surrogates (ED A0 80 gives 0xD800).
  if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return false;
  code = cp;
  length = extra + 1;
  return true;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    std::size_t length = 1;
    if (!decode_utf8(text, i, code, length)) return false;
    i += length;
  }
  return true;
}


Result<std::string> Statement::text(int column) const {
  // The type is read first because sqlite3_column_text converts other types in place, after which
  // the original type is no longer known.
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_TEXT) return fail(type_error(stmt_, column, type));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Asked for after the text, so it is the byte length of that UTF-8 form. Building from it keeps
  // embedded zero bytes.
  const int size = sqlite3_column_bytes(stmt_, column);
  std::string value(data != nullptr ? data : "", static_cast<std::size_t>(size));
  if (!is_valid_utf8(value)) {
    return fail(fmt::format("Conversion error from type Text at index: {}, invalid utf-8 sequence", column));
  }
  return value;
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  // Only NULL becomes an empty optional; a value of another type still fails in text().
  if (column_is_null(column)) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(text(column)));
}

Result<std::int64_t> Statement::integer(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_INTEGER) return fail(type_error(stmt_, column, type));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (column_is_null(column)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(TRY(integer(column)));
}

Result<std::uint64_t> Statement::non_negative(int column) const {
  const std::int64_t value = TRY(integer(column));
  // Without this check the cast would turn -1 into 18446744073709551615.
  if (value < 0) return fail(fmt::format("Integer {} out of range at index {}", value, column));
  return static_cast<std::uint64_t>(value);
}

// Any number other than 0 is true; NULL or text is an error.
Result<bool> Statement::boolean(int column) const { return TRY(integer(column)) != 0; }

Result<double> Statement::real(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  // Integers are accepted too, since a column without REAL affinity may hold a whole number as
  // one: 12 reads as 12.0.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(type_error(stmt_, column, type));
  return sqlite3_column_double(stmt_, column);
}

Result<std::optional<double>> Statement::optional_real(int column) const {
  if (column_is_null(column)) return std::optional<double>{};
  return std::optional<double>(TRY(real(column)));
}

// ---------------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin(Connection& connection) {
  // Deferred takes no lock until the first read or write, so a busy database shows up there.
  // SQLite refuses a BEGIN inside an open transaction, so these do not nest.
  TRY(connection.execute("BEGIN DEFERRED"));
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(other.connection_), open_(other.open_) {
  // Leaves one object responsible; otherwise the source's destructor would roll back the work of
  // the new owner.
  other.open_ = false;
}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
  if (!open_) return fail(std::string("transaction is no longer open"));
  crash_point("database:commit");
  auto done = connection_->execute("COMMIT");
  if (!done) {
    // A failed COMMIT can leave the transaction open, so it is ended here. The error was already
    // stored in done and is not replaced by the rollback.
    rollback();
    return done;
  }
  // Cleared before the journal is ended, so the destructor cannot report a rollback for work
  // already committed.
  open_ = false;
  end_file_move_journal(*connection_, true);
  crash_point("database:committed");
  return {};
}

void Transaction::rollback() {
  if (!open_) return;
  open_ = false;
  // SQLite ends the transaction by itself after some errors, such as a full disk, and a ROLLBACK
  // would then fail. The journal is told of the rollback either way.
  if (connection_->in_transaction()) (void)connection_->execute("ROLLBACK");
  end_file_move_journal(*connection_, false);
}

}  // namespace moraven::database
