/*
 * Takes a workspace file from whatever schema version it holds to the current one, or refuses it
 * with a translated message. Opening reads user_version, backs up an older file, then runs the
 * migration steps in one transaction; the structure check, the recount of pending events, the
 * registration of unicode_lower and the switch to write-ahead mode follow in that order. Failures
 * travel upward through TRY, and a Transaction destroyed on the way rolls its work back. The
 * copying and checking functions serve this path and can also be called alone.
 */
#include "database/workspace_database.hpp"

#include <sqlite3.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "database/file_move_journal.hpp"
#include "database/io_error.hpp"
#include "database/schema.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"

namespace moraven::database {

namespace fs = std::filesystem;

namespace {

using Step = Status (*)(Connection&);

// One link of the migration: `run` lifts a schema of version `from` to `from` + 1.
struct MigrationStep {
  std::int64_t from;
  Step run;
};

// The chain must have no gap up to kCurrentSchemaVersion. Raising that constant without adding an
// entry for the version before it makes migrate_in_transaction refuse older files.
constexpr std::array<MigrationStep, 13> kSteps = {{
    {39, &migrate_v39_filing_events},
    {40, &migrate_v40_event_person},
    {41, &migrate_v41_bank_tables},
    {42, &migrate_v42_tax_events},
    {43, &migrate_v43_income_tax_tables},
    {44, &migrate_v44_travel_columns},
    {45, &migrate_v45_income_tax_inputs},
    {46, &migrate_v46_duplicate_index},
    {47, &migrate_v47_settlement_ties},
    {48, &migrate_v48_shared_settlement_ties},
    {49, &migrate_v49_partner_ties_of_expenses},
    {50, &migrate_v50_pending_events},
    {51, &migrate_v51_partner_roles_of_expenses},
}};

Step find_step(std::int64_t version) {
  for (const auto& step : kSteps)
    if (step.from == version) return step.run;
  return nullptr;
}

Result<std::int64_t> count_user_tables(Connection& connection) {
  auto statement = TRY(
      connection.prepare("SELECT COUNT(*) FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite_%'"));
  if (!TRY(statement.step())) return fail(std::string("Query returned no rows"));
  return statement.integer(0);
}

// The steps, the new version number and the check share one transaction, so a failure in step 45
// also undoes 39 to 44 and the file keeps its stored version.
Status migrate_in_transaction(Connection& connection, std::int64_t stored) {
  auto transaction = TRY(Transaction::begin(connection));
  std::int64_t version = stored;
  while (version != kCurrentSchemaVersion) {
    const Step step = find_step(version);
    // Versions below the chain end here before any change: neither 38 nor -3 has a step.
    if (step == nullptr) {
      return fail(i18n::translate("core-storage.databaseSchemaRefused",
                                  {{"from", stored}, {"expected", kCurrentSchemaVersion}}));
    }
    TRY(step(connection));
    ++version;
  }
  TRY(connection.set_user_version(kCurrentSchemaVersion));
  // Runs before the commit, so a result that lacks a column is rolled back.
  TRY(verify_database_structure(connection));
  return transaction.commit();
}

Status create_full_schema(Connection& connection) {
  auto transaction = TRY(Transaction::begin(connection));
  TRY(connection.execute(full_schema_script()));
  // Written together with the tables: tables left behind with version 0 would be refused at the
  // next opening.
  TRY(connection.set_user_version(kCurrentSchemaVersion));
  return transaction.commit();
}

void unicode_lower_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_error(context, "unicode_lower expects a text argument", -1);
    return;
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  // Asked after sqlite3_value_text, which may convert the value and thereby change its byte count.
  const int size = sqlite3_value_bytes(argv[0]);
  const std::string_view input(data != nullptr ? data : "", static_cast<std::size_t>(size));
  if (!is_valid_utf8(input)) {
    sqlite3_result_error(context, "unicode_lower expects valid UTF-8 text", -1);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  if (U_FAILURE(status)) {
    sqlite3_result_error(context, u_errorName(status), -1);
    return;
  }
  // Lower case can be longer than its source: 'İ' grows from 2 bytes to 3. Its buffer here is 2 *
  // 3 + 4 = 10 bytes.
  std::string output(input.size() * 3 + 4, '\0');
  status = U_ZERO_ERROR;
  int32_t length = ucasemap_utf8ToLower(map, output.data(), static_cast<int32_t>(output.size()), input.data(),
                                        static_cast<int32_t>(input.size()), &status);
  // On overflow ICU still answers the length it needs. The status has to be cleared before the
  // second call, since ICU functions do nothing when handed a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    output.assign(static_cast<std::size_t>(length) + 1, '\0');
    status = U_ZERO_ERROR;
    length = ucasemap_utf8ToLower(map, output.data(), static_cast<int32_t>(output.size()), input.data(),
                                  static_cast<int32_t>(input.size()), &status);
  }
  ucasemap_close(map);
  if (U_FAILURE(status)) {
    sqlite3_result_error(context, u_errorName(status), -1);
    return;
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy, because `output` ends with this function.
  sqlite3_result_text64(context, output.data(), static_cast<sqlite3_uint64>(length), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

// The function belongs to this one connection and is not stored in the file, so another connection
// has to register it again.
Status register_unicode_lower(Connection& connection) {
  const int rc = sqlite3_create_function_v2(connection.handle(), "unicode_lower", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &unicode_lower_function,
                                            nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(connection.last_error());
  return {};
}

Status migrate_database(Connection& connection) {
  TRY(connection.set_busy_timeout_ms(5000));
  const std::int64_t stored = TRY(connection.user_version());
  if (stored == 0) {
    // SQLite reports version 0 for a file that never had one set, so 0 counts as new only while
    // there are no user tables.
    if (TRY(count_user_tables(connection)) != 0) return fail(i18n::translate("core-storage.databaseVersionMissing"));
    TRY(create_full_schema(connection));
  } else if (stored > kCurrentSchemaVersion) {
    return fail(i18n::translate("core-storage.databaseNewer"));
  } else if (stored != kCurrentSchemaVersion) {
    TRY(migrate_in_transaction(connection, stored));
  }
  // Reached for a file that is already current too, so one altered elsewhere is refused although
  // no step ran.
  TRY(verify_database_structure(connection));
  TRY(repair_pending_events(connection));
  TRY(register_unicode_lower(connection));
  // Stands outside the transactions above, since SQLite cannot change into write-ahead mode within
  // one.
  TRY(connection.execute("PRAGMA journal_mode = WAL;"));
  return {};
}

Result<Connection> open_workspace_database(const fs::path& file) {
  auto connection = TRY(Connection::open(file, OpenMode::read_write_create));
  const std::int64_t version = TRY(connection.user_version());
  // No copy is made for a new, current or newer file, nor for a negative version, which
  // migrate_database refuses.
  if (version <= 0 || version >= kCurrentSchemaVersion) {
    TRY(migrate_database(connection));
    TRY(recover_file_moves(connection));
    return connection;
  }
  const fs::path folder = file.parent_path();
  if (folder.empty()) return fail(i18n::translate("core-storage.databasePathInvalid"));
  const fs::path copies = folder / "Sicherungen" / "Migrationen";
  std::error_code error;
  fs::create_directories(copies, error);
  if (error) return fail(describe_io_error(error));
  const fs::path copy_path =
      copies / fmt::format("schema-{}-vor-{}-{}.sqlite3", version, kCurrentSchemaVersion, new_uuid_v4());
  {
    auto copy = TRY(copy_database_to(connection, copy_path));
    copy.close();
  }
  // A failed migration takes its copy with it, so repeated attempts do not pile up files. The
  // removal's own error is dropped in favour of the migration's.
  if (auto migrated = migrate_database(connection); !migrated) {
    std::error_code ignored;
    fs::remove(copy_path, ignored);
    return fail(std::move(migrated).error());
  }
  prune_migration_backups(copies);
  TRY(recover_file_moves(connection));
  return connection;
}

Result<Connection> copy_database_to(Connection& source, const fs::path& target) {
  auto copy = TRY(Connection::open(target, OpenMode::read_write_create));
  sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
  if (backup == nullptr) return fail(copy.last_error());
  // The largest int as page count copies the whole database in one step; a result other than
  // SQLITE_DONE, such as SQLITE_BUSY, is a failure.
  const int step = sqlite3_backup_step(backup, 2147483647);
  // Called before either result is judged, because it frees the backup object.
  const int finish = sqlite3_backup_finish(backup);
  if (step != SQLITE_DONE) return fail(sqlite_error_text(step));
  if (finish != SQLITE_OK) return fail(copy.last_error());
  // The pages bring the source's write-ahead mode along; this turns the copy into a single file
  // without a log.
  TRY(copy.execute("PRAGMA journal_mode = DELETE;"));
  TRY(quick_check_database(copy));
  return copy;
}

Status quick_check_database(Connection& connection) {
  auto statement = TRY(connection.prepare("PRAGMA quick_check"));
  if (!TRY(statement.step())) return fail(std::string("Query returned no rows"));
  const std::string first = TRY(statement.text(0));
  if (first != "ok") return fail(i18n::translate("core-storage.databaseCheckFailed"));
  return {};
}

Result<std::set<std::pair<std::string, std::string>>> list_schema_columns(Connection& connection) {
  auto statement = TRY(connection.prepare(
      "SELECT m.name, c.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS c "
      "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'"));
  std::set<std::pair<std::string, std::string>> pairs;
  while (TRY(statement.step())) pairs.emplace(TRY(statement.text(0)), TRY(statement.text(1)));
  return pairs;
}

// Builds the full schema in memory and looks for each of its table and column pairs in the
// connection. Extra tables and columns pass; column types, indexes and triggers are not compared.
Status verify_database_structure(Connection& connection) {
  auto reference = TRY(Connection::open_in_memory());
  TRY(reference.execute(full_schema_script()));
  const auto actual = TRY(list_schema_columns(connection));
  const auto expected = TRY(list_schema_columns(reference));
  for (const auto& pair : expected) {
    if (!actual.contains(pair)) return fail(i18n::translate("core-storage.databaseStructureMismatch"));
  }
  return quick_check_database(connection);
}

void prune_migration_backups(const fs::path& folder) {
  struct Entry {
    fs::file_time_type modified;
    fs::path path;
  };
  std::vector<Entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!name.starts_with("schema-") || !name.ends_with(".sqlite3")) continue;
    std::error_code time_error;
    const auto modified = it->last_write_time(time_error);
    if (time_error) continue;
    entries.push_back({modified, it->path()});
  }
  // Oldest first; equal times fall back to the path, which keeps the choice repeatable.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.path < b.path;
  });
  if (entries.size() <= 3) return;
  // With five entries this removes 0 and 1 and leaves 2, 3 and 4.
  for (std::size_t i = 0; i + 3 < entries.size(); ++i) {
    std::error_code ignored;
    fs::remove(entries[i].path, ignored);
  }
}

Status compact_database(Connection& connection) {
  TRY(connection.execute("VACUUM;"));
  // In write-ahead mode the rebuilt pages go to the log first; the checkpoint brings them into the
  // file and empties the log.
  return connection.checkpoint(Connection::Checkpoint::truncate);
}

Result<Connection> open_untrusted_database(const fs::path& file) {
  return Connection::open(file, OpenMode::read_only_untrusted);
}

}  // namespace moraven::database
