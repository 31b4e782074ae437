/*
 * Takes the database unpacked from a backup and rewrites it in place to fit the workspace folder
 * `root`. The schema is inspected on a read-only connection before anything writes; then the
 * database is migrated and its old storage root read. With that root a stored path becomes an
 * archive entry name, which is looked up in the scan's name-to-hash map and joined to the new
 * root. Settings are replaced once the receipts are committed, and the readers then run over the
 * result, where an error refuses it.
 */
#include "backup/adoption.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "core/failure_points.hpp"
#include "database/schema.hpp"
#include "database/settings.hpp"
#include "database/sqlite.hpp"
#include "database/workspace_database.hpp"
#include "formats/formats.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "master_data/tables.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/validation.hpp"
#include "settlements/replay.hpp"
#include "storage/files.hpp"
#include "trash/listing.hpp"
#include "vault/workspace_events.hpp"
#include "workspace/settings.hpp"

namespace moraven::backup {

namespace fs = std::filesystem;

namespace {

// One receipt as read before any change; `hash` is what both the original and the filed copy are
// compared with.
struct RelinkRow {
  std::string id;
  std::optional<std::string> original;
  std::optional<std::string> filed;
  std::optional<std::string> hash;
  std::string vendor, date, number;
  // The receipt's description, made only for a message.
  std::string label() const {
    return receipts::describe_receipt_error(i18n::interface_language(), vendor, date, number);
  }
};

std::string text_or_empty(const database::Statement& row, int column) {
  if (row.column_is_null(column)) return {};
  auto text = row.text(column);
  return text ? *text : std::string();
}

// A backup's database is someone else's file until it has been checked: it
// must hold tables and indexes only, besides the schema's own triggers in
// their exact text, so that nothing stored in it runs code of others when
// the program writes to it.
Status refuse_active_schema(const fs::path& file) {
  const std::string damaged = i18n::translate("core-storage.backupDatabaseDamaged");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return fail(i18n::translate("core-storage.backupDatabaseUnopened"));
  }
  int ignored = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
  sqlite3_stmt* statement = nullptr;
  bool clean = false;
  // Views are selected only so that one turns up and is refused: the test below accepts no type
  // but `trigger`.
  if (sqlite3_prepare_v2(db, "SELECT type, sql FROM sqlite_master WHERE type IN ('trigger', 'view')", -1,
                         &statement, nullptr) == SQLITE_OK) {
    const auto& own = database::schema_triggers();
    int step = SQLITE_ROW;
    clean = true;
    while (clean && (step = sqlite3_step(statement)) == SQLITE_ROW) {
      const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
      // The schema keeps a statement without its closing semicolon.
      clean = type != nullptr && sql != nullptr && std::string_view(type) == "trigger" &&
              std::ranges::find(own, std::string(sql) + ";") != own.end();
    }
    // The loop can also end on a read error; only SQLITE_DONE proves that the whole list was seen.
    clean = clean && step == SQLITE_DONE;
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
  if (!clean) return fail(damaged);
  return {};
}

}  // namespace

namespace {

// The common case without path arithmetic: the stored text begins with the
// old root, a separator, the folder and a separator, and the rest is made of
// plain names.
std::optional<std::string> plain_entry_name(std::string_view stored, std::string_view folder,
                                            const std::string& root_text) {
  // No answer here means undecided, not refused: `backup_entry_name` then tries path arithmetic. A
  // root ending in a slash, such as `/` itself, goes that way because the separator expected next
  // would already be consumed.
  if (root_text.empty() || root_text.back() == '/') return std::nullopt;
  if (!stored.starts_with(root_text)) return std::nullopt;
  std::string_view rest = stored.substr(root_text.size());
  if (!rest.starts_with('/')) return std::nullopt;
  rest.remove_prefix(1);
  // With folder `originals` (9 characters), `originals/` has only 10 and names no file, and
  // `originals2/a.pdf` has `2` at index 9 instead of the slash; both are turned away.
  if (!rest.starts_with(folder) || rest.size() <= folder.size() + 1 || rest[folder.size()] != '/') {
    return std::nullopt;
  }
  const std::string_view relative = rest.substr(folder.size() + 1);
  std::string_view left = relative;
  while (true) {
    const auto slash = left.find('/');
    const std::string_view component = left.substr(0, slash);
    if (component.empty() || component == "." || component == ".." ||
        component.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    if (slash == std::string_view::npos) break;
    left.remove_prefix(slash + 1);
  }
  // Stored `/old/originals/2025/a.pdf` under root `/old` gives `originals/2025/a.pdf`, the same
  // form the archive uses for its entries.
  return std::string(folder) + "/" + std::string(relative);
}

}  // namespace

// Tries the text comparison first and falls back to normalised paths for spellings it leaves open,
// such as `/old/originals/./a.pdf`.
std::optional<std::string> backup_entry_name(const std::string& stored, std::string_view folder,
                                             const fs::path& old_root) {
  if (auto plain = plain_entry_name(stored, folder, old_root.string())) return plain;
  const fs::path path(stored);
  if (!path.is_absolute()) return std::nullopt;
  const fs::path base = old_root / std::string(folder);
  if (!storage::path_starts_with(path, base)) return std::nullopt;
  // Normalising folds `.` and inner `..` parts, so a path that climbs out of the folder shows up
  // as a leading `..` and is refused below; a path equal to the folder gives `.` and is refused at
  // once.
  const fs::path relative = path.lexically_normal().lexically_relative(base.lexically_normal());
  if (relative.empty() || relative == ".") return std::nullopt;
  std::string name(folder);
  for (const auto& component : relative) {
    const std::string part = component.string();
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    name += "/" + part;
  }
  // The archive writer turns backslashes in file names into slashes as well; without this step a
  // name such as `a\b.pdf` would not match its entry `a/b.pdf`.
  std::ranges::replace(name, '\\', '/');
  return name;
}

// `hashes` decides what the archive holds, not the staging folder, where a trial has only the
// database. `check_only` compares without recovering; `recover` may bring back an original from
// another file with the expected hash. Changes are made in several steps, so after an error the
// staged database may be half adopted.
Result<std::vector<std::string>> adopt_backup_database(
    const fs::path& staging, const fs::path& root, const std::map<std::string, std::string>& device_settings,
    const std::map<std::string, std::string>& hashes, AdoptionMode mode, MissingOriginals missing) {
  const fs::path file = staging / "moraven.sqlite3";
  // Must come before the read-write connection below: migration and the later updates would fire
  // triggers stored in the file.
  TRY(refuse_active_schema(file));
  auto opened = database::Connection::open(file, database::OpenMode::read_write_create);
  if (!opened) return fail(i18n::translate("core-storage.backupDatabaseUnopened"));
  database::Connection connection = std::move(*opened);
  int ignored = 0;
  sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
  auto version = connection.user_version();
  if (!version) return fail(i18n::translate("core-storage.backupDatabaseDamaged"));
  if (*version > database::kCurrentSchemaVersion) return fail(i18n::translate("core-storage.backupNewer"));
  TRY(failure_point("adopt:migrate"));
  TRY(database::migrate_database(connection));
  // Read before `storage_root` is overwritten near the end; without the old root no stored path
  // can be turned into an entry name.
  const auto old_root_text = TRY(database::read_setting(connection, "storage_root"));
  if (!old_root_text) return fail(i18n::translate("core-storage.backupWorkspacePathMissing"));
  const fs::path old_root(*old_root_text);

  // The rows are collected first so that the SELECT is finished before the loop updates the same
  // table inside its transaction.
  std::vector<RelinkRow> rows;
  {
    auto statement =
        TRY(connection.prepare("SELECT id, original_path, filed_path, content_hash, vendor, invoice_date,\n"
                               "                   invoice_number\n"
                               "                 FROM receipts ORDER BY invoice_date, vendor"));
    while (TRY(statement.step())) {
      RelinkRow row;
      row.id = TRY(statement.text(0));
      row.original = TRY(statement.optional_text(1));
      row.filed = TRY(statement.optional_text(2));
      row.hash = TRY(statement.optional_text(3));
      row.vendor = text_or_empty(statement, 4);
      row.date = text_or_empty(statement, 5);
      row.number = text_or_empty(statement, 6);
      rows.push_back(std::move(row));
    }
  }

  std::vector<std::string> missing_list;
  {
    auto transaction = TRY(database::Transaction::begin(connection));
    auto update =
        TRY(connection.prepare("UPDATE receipts\n"
                               "                 SET original_path = ?1,\n"
                               "                     filed_path = ?2,\n"
                               "                     content_hash = ?4\n"
                               "                 WHERE id = ?3"));
    const auto archive_hash = [&](const std::string& name) -> const std::string* {
      const auto found = hashes.find(name);
      return found == hashes.end() ? nullptr : &found->second;
    };
    for (const RelinkRow& row : rows) {
      database::SqlValue new_original;
      std::optional<std::string> new_hash = row.hash;
      if (row.original) {
        const auto entry = backup_entry_name(*row.original, "originals", old_root);
        if (!entry)
          return fail(i18n::translate("core-storage.originalPathNotPortable", {{"receipt", row.label()}}));
        // The new path is set even when the file turns out to be missing and that is accepted, so
        // the receipt still tells where its original belongs.
        new_original = (root / *entry).string();
        const std::string* present_hash = archive_hash(*entry);
        std::optional<std::string> recovered;
        // Recovery needs a stored hash, because only that can show that another file is the same
        // original. The filed copy from the archive is tried first, then a file already lying at
        // the target place in the workspace.
        if (present_hash == nullptr && mode == AdoptionMode::recover && row.hash) {
          std::optional<fs::path> source;
          if (row.filed) {
            const auto filed_entry = backup_entry_name(*row.filed, "Belege", old_root);
            const std::string* filed_hash = filed_entry ? archive_hash(*filed_entry) : nullptr;
            if (filed_hash != nullptr && *filed_hash == *row.hash) source = staging / *filed_entry;
          }
          if (!source) {
            const fs::path candidate = root / *entry;
            std::error_code kind_error;
            if (fs::is_regular_file(fs::symlink_status(candidate, kind_error))) {
              auto candidate_hash = storage::sha256_file_hex(candidate);
              if (candidate_hash && *candidate_hash == *row.hash) source = candidate;
            }
          }
          std::error_code present_error;
          if (source && !fs::exists(*source, present_error)) {
            // A trial that extracted only the database: the archive holds the
            // filed copy with the right content, so the original is recoverable.
            recovered = *row.hash;
            source.reset();
          }
          if (source) {
            const fs::path target = staging / *entry;
            if (auto error = storage::create_folder(target.parent_path())) {
              return fail(storage::describe_io_error(error));
            }
            TRY(storage::copy_file_atomically(*source, target));
            recovered = *row.hash;
          }
        }
        // The archive's own hash wins even when it differs from the stored one; the receipt then
        // fails below as changed or damaged.
        const std::string* effective =
            present_hash != nullptr ? present_hash : (recovered ? &*recovered : nullptr);
        if (effective == nullptr) {
          if (missing == MissingOriginals::accepted) {
            missing_list.push_back(row.label() + " (" + *entry + ")");
          } else if (mode == AdoptionMode::check_only) {
            return fail(
                i18n::translate("core-receipts.originalGone", {{"receipt", row.label()}, {"file", *entry}}));
          } else {
            return fail(i18n::translate("core-storage.backupOriginalMissing",
                                        {{"receipt", row.label()}, {"file", *entry}}));
          }
        } else if (row.hash && *effective != *row.hash) {
          if (mode == AdoptionMode::check_only) {
            return fail(i18n::translate("core-receipts.originalChanged",
                                        {{"receipt", row.label()}, {"file", *entry}}));
          }
          return fail(i18n::translate("core-storage.backupOriginalDamaged",
                                      {{"receipt", row.label()}, {"file", *entry}}));
        } else {
          // Reached with equal hashes or with no stored hash; in the second case the receipt takes
          // over the archive's hash.
          new_hash = *effective;
        }
      }
      database::SqlValue new_filed;
      if (row.filed) {
        const auto filed_entry = backup_entry_name(*row.filed, "Belege", old_root);
        const std::string* filed_hash = filed_entry ? archive_hash(*filed_entry) : nullptr;
        // A filed path survives only if the archive has that file and its hash agrees with the
        // receipt's. Otherwise `new_filed` stays unset without an error: with hash `aa` and a
        // filed copy hashing to `bb`, the receipt loses the filed path but keeps its original.
        if (filed_hash != nullptr && (!new_hash || *new_hash == *filed_hash)) {
          new_filed = (root / *filed_entry).string();
        }
      }
      database::SqlValue hash_value;
      if (new_hash) hash_value = *new_hash;
      // SQLite refuses new bindings on a statement that was stepped and not reset. Values go in by
      // parameter number, so the id stands third although the SQL text names it last.
      TRY(update.reset());
      TRY(update.bind_all({new_original, new_filed, row.id, hash_value}));
      (void)TRY(update.step());
    }
    TRY(failure_point("adopt:commit"));
    TRY(transaction.commit());
  }

  TRY(database::write_setting(connection, "storage_root", root.string()));
  // The backup's values for these keys are removed in any case and replaced only where the caller
  // passes one; `device_local_settings` collects the same three keys.
  for (const char* key : {"theme", "storage_kind", "device_id"}) {
    (void)TRY(database::delete_setting(connection, key));
    const auto found = device_settings.find(key);
    if (found != device_settings.end()) TRY(database::write_setting(connection, key, found->second));
  }
  TRY(connection.execute(
      "DELETE FROM settings WHERE key IN ('sync_provider', 'sync_location', 'last_sync_at');\n"
      "             DELETE FROM cloud_objects;\n"
      "             DELETE FROM cloud_sync_state;"));
  // Creates a device id and a vault id when none is stored, so a restore
  // without an open workspace gives the database a new device id.
  if (auto checked = vault::check_workspace_formats(connection, root); !checked) {
    if (formats::parse_update_required(checked.error()))
      return fail(i18n::translate("core-storage.backupNewer"));
    return fail(checked.error());
  }

  // Read back the way the interface will.
  const auto settings = TRY(workspace::load_workspace_state(connection, root));
  // The values read here serve only as input for a later reader or not at all; what counts is that
  // `TRY` hands back the reader's own error.
  const auto live = TRY(receipts::list_live_receipts(connection));
  (void)TRY(settlements::settlement_state_for(connection, live, receipts::settlement_reads()));
  const auto holds = TRY(trash::list_retention_holds(connection));
  (void)TRY(trash::list_trash(connection, settings.trashRetentionDays, holds));
  (void)TRY(master_data::load_partners(connection));
  (void)TRY(master_data::load_services(connection));
  return missing_list;
}

}  // namespace moraven::backup
