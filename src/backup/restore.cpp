/*
 * Replaces the workspace's data by that of a backup archive and puts the old data back when a step
 * of the exchange fails. restore_backup_archive has the archive unpacked and checked in a staging
 * folder inside the workspace folder, writes a safety backup if a workspace is open, and lets
 * finish_restore exchange the entries by renaming. Without an open workspace the same steps fill a
 * free folder, which is then recorded as the location and opened. During the exchange the shared
 * connection points at an in-memory database, so callers must hold the workspace for writing. The
 * remaining functions export a backup or preview one without exchanging anything.
 */
#include "backup/restore.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "backup/adoption.hpp"
#include "core/failure_points.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "receipts/validation.hpp"
#include "records/json.hpp"
#include "storage/computer_binding.hpp"
#include "storage/files.hpp"
#include "storage/location_file.hpp"
#include "storage/opening.hpp"
#include "storage/storage_status.hpp"
#include "vault/stored_events.hpp"
#include "workspace/bodies.hpp"

namespace moraven::backup {

namespace fs = std::filesystem;

namespace {

// Looks at the entry itself, so a link whose target is gone still counts as existing. It occupies
// the name all the same.
bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// A rename inside the workspace folder, replacing a file at the target.
Status move_entry(const fs::path& from, const fs::path& to, std::string_view step) {
  // Comes before the rename, so a failure injected here leaves the entry where it was.
  TRY(failure_point(step));
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return {};
  // A file held open by another program gets its own message, because the user can close that
  // program and try again.
  if (storage::is_file_locked_error(error)) {
    return fail(i18n::translate("core-storage.workspaceFileHeldOpen", {{"filed", "Belege"}}));
  }
  return fail(storage::describe_io_error(error));
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const auto& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

Status require_empty_folder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return fail(storage::describe_io_error(error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(storage::describe_io_error(error));
    // macOS puts this file into folders it has shown, so a folder the user sees as empty may
    // contain it.
    if (it->path().filename() != ".DS_Store") return fail(i18n::translate("core-storage.targetNotEmpty"));
  }
  return {};
}

// With the root "/w", "/w/originals/a.pdf" becomes "originals/a.pdf". A path outside the root is
// answered as stored.
std::string relative_store_text(const fs::path& root, const std::string& stored) {
  const fs::path path(stored);
  if (!storage::path_starts_with(path, root)) return stored;
  return path.lexically_normal().lexically_relative(root.lexically_normal()).generic_string();
}

}  // namespace

// Errors are ignored because the callers' outcome is settled by then, and a folder that is already
// gone counts as removed.
void remove_tree(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

Result<fs::path> write_safety_backup(storage::Storage& storage, const fs::path& root, std::string_view prefix,
                                     MissingOriginals missing) {
  // Whole seconds keep a fraction out of the file name.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const fs::path folder = root / "Sicherungen";
  // The eight random characters keep two backups of the same second apart, so the later one does
  // not replace the earlier.
  const fs::path target =
      folder / fmt::format("{}{:%Y%m%d-%H%M%S}-{}.zip", prefix, now, database::new_uuid_v4().substr(0, 8));
  // Failing to create the folder and failing to write the archive both end in the one message
  // below, which tells the user that the safety backup was the step that failed.
  const Status written = [&]() -> Status {
    if (auto error = storage::create_folder(folder)) return fail(storage::describe_io_error(error));
    return write_backup_archive(storage, root, target, missing);
  }();
  if (!written) return fail(i18n::translate("core-storage.safetyBackupFailed", {{"error", written.error()}}));
  return target;
}

// The snapshot is JSON already and goes in unchanged, while the path is a plain text and has to be
// escaped.
std::string restore_reply_json(const RestoreReply& reply) {
  return "{\"snapshot\":" + reply.snapshot + ",\"safetyBackupPath\":" +
         (reply.safetyBackupPath ? records::write_json(*reply.safetyBackupPath) : std::string("null")) + "}";
}

Status check_restore_target_free(const fs::path& folder) {
  // A single entry is enough to refuse. Broken links count too, since a rename would replace them.
  for (std::string_view name : kSwappedEntries) {
    if (exists_no_follow(folder / std::string(name))) {
      return fail(
          i18n::translate("core-storage.restoreTargetOccupied",
                          {{"folder", folder.string()}, {"originals", "originals"}, {"filed", "Belege"}}));
    }
  }
  return {};
}

// Goes through the names in reverse and carries on after an error, so one entry that cannot be
// removed does not keep the others in place. The answer lists what is left; empty means all are
// gone.
std::vector<std::string> remove_restored_entries(const fs::path& root,
                                                 const std::vector<std::string>& names) {
  std::vector<std::string> errors;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const fs::path path = root / *it;
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // An entry that is already gone needs no removal and is no error.
    if (error == std::errc::no_such_file_or_directory || (!error && !fs::exists(status))) continue;
    if (!error) {
      if (auto injected = failure_point("rollback:remove:" + *it); !injected) {
        errors.push_back(
            i18n::translate("core-storage.entryNotRemoved", {{"name", *it}, {"error", injected.error()}}));
        continue;
      }
      // The status does not follow links, so a link to a folder is removed as a link and the
      // folder behind it stays untouched.
      if (fs::is_directory(status)) {
        fs::remove_all(path, error);
      } else {
        fs::remove(path, error);
      }
    }
    // Reached with an error from reading the status as well as from the removal.
    if (error) {
      errors.push_back(
          i18n::translate("core-storage.entryNotRemoved", {{"name", *it}, {"error", error.message()}}));
    }
  }
  return errors;
}

// Exchanges the entries and answers the original failure if that does not work. With an open
// workspace its old entries wait in the rollback folder until the new database has opened; without
// one there is nothing to set aside, and a failure only removes what was moved in. The caller
// removes the staging folder in both cases.
Status finish_restore(storage::Storage& storage, const fs::path& root, const fs::path& staging,
                      WorkspaceOpen open) {
  const std::string uuid = database::new_uuid_v4();
  const fs::path rollback = root / (".restore-rollback-" + uuid);
  const fs::path completed = root / (".restore-completed-" + uuid);
  const bool is_open = open == WorkspaceOpen::yes;
  if (is_open) {
    if (auto error = storage::create_folder(rollback)) return fail(storage::describe_io_error(error));
  }
  auto guard = storage.lock_connection_for_swap();
  {
    auto memory = database::Connection::open_in_memory();
    if (!memory) return memory.error().empty() ? fail(std::string("out of memory")) : fail(memory.error());
    // Replaces the workspace's connection so that the database file is no longer open when it is
    // renamed.
    guard.connection() = std::move(*memory);
  }
  // Both lists are filled only after a step has succeeded, so the rollback touches just the
  // entries that were really moved.
  std::vector<std::string> moved_aside;
  std::vector<std::string> moved_in;

  const Status swapped = [&]() -> Status {
    if (is_open) {
      for (std::string_view entry : kSwappedEntries) {
        const std::string name(entry);
        if (!exists_no_follow(root / name)) continue;
        TRY(move_entry(root / name, rollback / name, "swap:move-aside:" + name));
        moved_aside.push_back(name);
      }
    } else {
      // Repeats the caller's check, because unpacking the archive has taken place since then.
      TRY(check_restore_target_free(root));
    }
    for (std::string_view entry : kSwappedEntries) {
      const std::string name(entry);
      if (exists_no_follow(staging / name)) {
        TRY(move_entry(staging / name, root / name, "swap:move-in:" + name));
        moved_in.push_back(name);
      } else if (name == "originals" || name == "Belege") {
        TRY(failure_point("swap:create:" + name));
        if (auto error = storage::create_folder(root / name)) return fail(storage::describe_io_error(error));
        moved_in.push_back(name);
      }
    }
    TRY(failure_point("swap:open-database"));
    // Opening the new database is part of the exchange: a database that does not open brings the
    // old entries back.
    guard.connection() = TRY(storage::open_workspace_at(root));
    if (is_open) {
      TRY(failure_point("swap:rename-rollback"));
      std::error_code error;
      // The last step that can fail. Until it succeeds the old entries are still under the
      // rollback name, where the code below looks for them.
      fs::rename(rollback, completed, error);
      if (error) return fail(storage::describe_io_error(error));
    }
    return {};
  }();
  if (swapped) {
    { auto released = std::move(guard); }
    // The old entries are deleted only once the new workspace is in use. Without an open workspace
    // this folder was never made and the call does nothing.
    remove_tree(completed);
    return {};
  }

  // Rollback: nothing of the workspace may stay open while entries move back.
  const std::string failure = swapped.error();
  {
    // The failed attempt may have opened the restored database already, so the connection is
    // replaced once more.
    auto memory = database::Connection::open_in_memory();
    if (!memory) return fail(memory.error());
    guard.connection() = std::move(*memory);
  }
  // The restored entries go first, because the old ones need their names back.
  std::vector<std::string> errors = remove_restored_entries(root, moved_in);
  if (is_open) {
    for (auto it = moved_aside.rbegin(); it != moved_aside.rend(); ++it) {
      const fs::path back = root / *it;
      // Whatever still holds the name is not overwritten; the old entry stays in the rollback
      // folder, which the final message names.
      if (exists_no_follow(back)) {
        errors.push_back(i18n::translate("core-storage.entryNotReturnedOccupied", {{"name", *it}}));
        continue;
      }
      std::error_code error;
      if (auto injected = failure_point("rollback:return:" + *it); !injected) {
        errors.push_back(
            i18n::translate("core-storage.entryNotReturned", {{"name", *it}, {"error", injected.error()}}));
        continue;
      }
      fs::rename(rollback / *it, back, error);
      if (error) {
        errors.push_back(
            i18n::translate("core-storage.entryNotReturned", {{"name", *it}, {"error", error.message()}}));
      }
    }
  }
  // No earlier data was touched in this case, so the message only has to name what could not be
  // cleaned up.
  if (!is_open) {
    if (errors.empty()) return fail(failure);
    return fail(
        i18n::translate("core-storage.restoreLeftovers",
                        {{"error", failure}, {"folder", root.string()}, {"errors", join(errors, "; ")}}));
  }
  std::string recovery;
  // The old database is opened only when every entry is back; with an entry missing, the workspace
  // would run on incomplete data.
  if (errors.empty()) {
    auto reopened = [&]() -> Result<database::Connection> {
      const fs::path file = root / "moraven.sqlite3";
      TRY(failure_point("rollback:reopen"));
      // The open mode below creates a missing file, so without this check a lost database would be
      // replaced by an empty one and the rollback would look successful.
      if (!exists_no_follow(file)) {
        return fail(i18n::translate("core-storage.previousDatabaseUnopened",
                                    {{"error", storage::describe_io_error(std::make_error_code(
                                                   std::errc::no_such_file_or_directory))}}));
      }
      auto connection = database::Connection::open(file, database::OpenMode::read_write_create);
      if (!connection) {
        return fail(
            i18n::translate("core-storage.previousDatabaseUnopened", {{"error", connection.error()}}));
      }
      TRY(database::migrate_database(*connection));
      return connection;
    }();
    if (reopened) {
      // The old workspace is in use again, and the caller still gets an error with the reason the
      // restore failed.
      guard.connection() = std::move(*reopened);
      std::error_code ignored;
      fs::remove(rollback, ignored);  // only when empty
      return fail(i18n::translate("core-storage.restoreFailed", {{"error", failure}}));
    }
    recovery = reopened.error();
  } else {
    recovery = join(errors, "; ");
  }
  // Names the reason of the failure, what stood in the way of the recovery, and the two folders
  // where the user's data can be found.
  std::string text = i18n::translate("core-storage.restoreRollbackIncomplete",
                                     {{"error", failure},
                                      {"recovery", recovery},
                                      {"rollback", rollback.string()},
                                      {"backups", (root / "Sicherungen").string()}});
  // The state keeps no usable database now: it stays failed, so every command
  // answers this text instead of working on an empty in-memory database.
  { auto released = std::move(guard); }
  storage.set_startup_error(text);
  return fail(std::move(text));
}

// Adds the backup's files to the workspace's own folder instead of exchanging it. It runs after
// the restore has succeeded, so a file that cannot be moved is passed over and does not turn the
// restore into a failure.
void merge_income_tax_folder(const fs::path& staging, const fs::path& root) {
  std::error_code error;
  fs::directory_iterator it(staging / "Einkommensteuer", error);
  // A backup without this folder adds nothing.
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    std::error_code kind_error;
    // Only files directly in the folder are taken; subfolders stay in staging and are removed with
    // it.
    if (fs::is_directory(it->status(kind_error))) continue;
    const fs::path target = root / "Einkommensteuer" / it->path().filename();
    // The workspace's own file wins over one of the same name from the backup.
    if (exists_no_follow(target)) continue;
    if (storage::create_folder(target.parent_path())) continue;
    std::error_code ignored;
    fs::rename(it->path(), target, ignored);
  }
}

// Answers the staging folder, which the caller then has to remove. On failure it has been removed
// here already. "current" is the open storage whose export history is carried over, or null
// without an open workspace.
Result<fs::path> extract_backup_archive(const fs::path& archive, const fs::path& root,
                                        const std::map<std::string, std::string>& device_settings,
                                        storage::Storage* current, MissingOriginals missing) {
  // Staging lies inside the workspace folder so that the entries can later be moved by a rename
  // and need no copying.
  const fs::path staging = root / (".backup-restore-" + database::new_uuid_v4());
  auto prepared = [&]() -> Status {
    TRY(failure_point("extract:scan"));
    const auto scan = TRY(scan_backup_archive(archive, staging, Extraction::everything));
    (void)TRY(
        adopt_backup_database(staging, root, device_settings, scan.hashes, AdoptionMode::recover, missing));
    {
      // This block closes the staged database again before it is attached below or moved into
      // place.
      auto staged =
          TRY(database::Connection::open(staging / "moraven.sqlite3", database::OpenMode::read_write_create));
      // The stored events are verified after the adoption, so what is checked is the database as
      // it will be used.
      if (auto verified = vault::verify_database_events(staged); !verified)
        return fail(i18n::translate("core-storage.backupNotTakenOver", {{"error", verified.error()}}));
    }
    TRY(failure_point("extract:export-history"));
    if (current != nullptr) {
      auto guard = current->lock_connection_for_swap();
      auto& connection = guard.connection();
      TRY(connection.run("ATTACH DATABASE ?1 AS staged", {(staging / "moraven.sqlite3").string()}));
      const std::string columns =
          "id, created_at, tax_year, archive_hash, path, receipt_count,\n"
          "        format_version, period_start, period_end, rows_hash";
      // Accounting exports recorded since the backup would vanish with the old database, so their
      // rows are copied over. Rows that conflict with one already in the backup are skipped, and
      // the backup's version stays.
      const Status inserted =
          connection.execute("INSERT OR IGNORE INTO staged.accounting_exports(" + columns +
                             ")\n           SELECT " + columns + " FROM main.accounting_exports;");
      // Runs even when the insert failed, since the live connection would otherwise keep the
      // staged file attached. The insert's error is then reported first.
      const Status detached = connection.execute("DETACH DATABASE staged");
      TRY(inserted);
      TRY(detached);
    }
    return {};
  }();
  // All failures of the preparation arrive here, so staging is cleaned up in one place.
  if (!prepared) {
    remove_tree(staging);
    return fail(prepared.error());
  }
  return staging;
}

// A data root in the answer below means that no workspace is open, and the second half of the
// function applies. Only a restore over an open workspace writes a safety backup and has a path to
// answer.
Result<RestoreReply> restore_backup_archive(storage::Storage& storage, const fs::path& archive,
                                            MissingOriginals missing, const std::optional<fs::path>& target) {
  const auto data_root = TRY(storage::effective_data_root(storage));
  if (!data_root) {
    // Held until the reply is complete, so no other command sees the workspace between the
    // exchange and the new snapshot.
    auto write = storage.write_workspace();
    TRY(storage.workspace_root());
    const fs::path root = write.root();
    fs::path safety_path;
    const Status outcome = [&]() -> Status {
      std::map<std::string, std::string> settings;
      {
        // The settings that belong to this computer are read before the exchange and written into
        // the staged database. The block releases the connection because extract_backup_archive
        // locks it again itself.
        auto connection = storage.lock_connection_for_swap();
        settings = TRY(device_local_settings(connection.connection()));
      }
      const fs::path staging = TRY(extract_backup_archive(archive, root, settings, &storage, missing));
      // Comes after the extraction, so an unusable archive is refused before a safety backup is
      // written, and before the exchange, which must not start without one.
      auto safety = [&]() -> Result<fs::path> {
        if (auto forced = failure_point("restore:safety-backup"); !forced)
          return fail(i18n::translate("core-storage.safetyBackupFailed", {{"error", forced.error()}}));
        return write_safety_backup(storage, root, "moraven-vor-wiederherstellung-", missing);
      }();
      if (!safety) {
        remove_tree(staging);
        return fail(safety.error());
      }
      safety_path = *safety;
      const Status finished = finish_restore(storage, root, staging, WorkspaceOpen::yes);
      if (finished) merge_income_tax_folder(staging, root);
      // Must follow the merge, which still takes files from staging.
      remove_tree(staging);
      return finished;
    }();
    {
      // The exchange leaves a new connection behind, after a rollback too, so the hooks are
      // installed before the outcome is looked at.
      auto connection = storage.lock_connection_for_swap();
      TRY(storage.install_change_hooks(connection.connection()));
    }
    TRY(outcome);
    storage.vault_needs_update = false;
    RestoreReply reply;
    reply.snapshot = TRY(workspace::load_workspace_snapshot(storage, root));
    reply.safetyBackupPath = safety_path.string();
    return reply;
  }

  // No workspace is open. The restore still holds the workspace lock for
  // writing, so that a second restore or a retry of the start cannot work on
  // the same folder meanwhile.
  fs::path root;
  {
    auto write = storage.write_workspace();
    // Asked again under the lock, because a workspace may have been opened between the first look
    // and this point.
    const auto current_root = TRY(storage::effective_data_root(storage));
    if (!current_root)
      return fail(i18n::translate("core-storage.restoreFailed", {{"error", "workspace changed"}}));
    if (!target) {
      root = *current_root;
      // Applies only to the default location; a folder the user chose has to be empty instead.
      if (root.has_parent_path() && storage::in_cloud_synced_folder(root.parent_path())) {
        return fail(i18n::translate("core-storage.cloudFolderMayLoad"));
      }
    } else {
      std::error_code error;
      // The chosen folder has to exist, as a canonical path cannot be formed otherwise.
      root = fs::canonical(fs::absolute(*target, error), error);
      if (error) return fail(storage::describe_io_error(error));
      TRY(require_empty_folder(root));
    }
    std::map<std::string, std::string> settings;
    // A root other than the documents folder is marked as custom in the restored database. Without
    // known startup folders there is nothing to compare, and no mark is set.
    if (const auto& folders = storage.startup_folders();
        folders && !storage::same_path_components(folders->documents, root)) {
      settings.emplace("storage_kind", "custom");
    }
    TRY(storage::check_interrupted_restore(root));
    TRY(check_restore_target_free(root));
    // Remembered before the folder is created, so that a failed restore removes only a folder it
    // made itself.
    const bool existed = exists_no_follow(root);
    if (auto error = storage::create_folder(root)) return fail(storage::describe_io_error(error));
    const Status restored = [&]() -> Status {
      // There is no open storage to take an export history from, hence the null.
      const fs::path staging = TRY(extract_backup_archive(archive, root, settings, nullptr, missing));
      const Status finished = finish_restore(storage, root, staging, WorkspaceOpen::no);
      if (finished) merge_income_tax_folder(staging, root);
      remove_tree(staging);
      return finished;
    }();
    if (!restored) {
      if (!existed) {
        std::error_code ignored;
        fs::remove(root, ignored);  // only when empty
      }
      return fail(restored.error());
    }
  }
  // The write lock has ended with the block above, and the read lock is taken below. The location
  // is stored before reopening, because reopen_workspace is given no path.
  TRY(storage::write_storage_location(storage, root));
  TRY(storage::reopen_workspace(storage));
  auto guard = TRY(storage.read_workspace());
  RestoreReply reply;
  // safetyBackupPath stays unset and appears as null in the JSON reply.
  reply.snapshot = TRY(workspace::load_workspace_snapshot(storage, guard.root()));
  return reply;
}

Status export_backup_to_file(storage::Storage& storage, const fs::path& target) {
  auto guard = TRY(storage.read_workspace());
  // Missing originals are refused here, so an ordinary export does not quietly produce an
  // incomplete backup.
  return write_backup_archive(storage, guard.root(), target, MissingOriginals::refused);
}

// Answers only the receipts whose original is not found on disk, each as a description followed by
// the path in parentheses, ordered by date and vendor. Receipts without an original are not
// considered.
Result<std::vector<std::string>> list_backup_originals(storage::Storage& storage, const fs::path& root) {
  auto guard = TRY(storage.lock_workspace_connection());
  auto statement = TRY(guard.connection().prepare(
      "SELECT original_path, vendor, invoice_date, invoice_number FROM receipts\n"
      "             WHERE original_path IS NOT NULL ORDER BY invoice_date, vendor"));
  const i18n::Language language = i18n::interface_language();
  std::vector<std::string> missing;
  while (TRY(statement.step())) {
    const std::string path = TRY(statement.text(0));
    const auto text = [&](int column) -> std::string {
      // A NULL column and one that cannot be read both become an empty text, so one odd row does
      // not end the list.
      auto value = statement.optional_text(column);
      return value && *value ? **value : std::string();
    };
    std::error_code error;
    // A folder at the path, or a path that cannot be examined, counts as missing too.
    if (fs::is_regular_file(fs::path(path), error)) continue;
    missing.push_back(receipts::describe_receipt_error(language, text(1), text(2), text(3)) + " (" +
                      relative_store_text(root, path) + ")");
  }
  return missing;
}

// Shows what a restore would bring and replace, without carrying it out. With an open workspace
// the preview also holds its current counts; otherwise it names the folder where the new one would
// be.
Result<records::BackupPreview> check_backup_import(storage::Storage& storage, const fs::path& archive) {
  const auto data_root = TRY(storage::effective_data_root(storage));
  records::BackupPreview preview;
  const auto fill = [&](const fs::path& root) -> Status {
    // Missing originals are accepted so that the preview can list them for the user to decide on,
    // where refusing would end it with an error.
    const auto verified =
        TRY(verify_backup_archive(archive, root, AdoptionMode::recover, MissingOriginals::accepted));
    preview.createdAt = verified.manifest.createdAt;
    preview.formatVersion = verified.manifest.formatVersion;
    preview.receiptCount = verified.receiptCount;
    preview.originalCount = verified.originalCount;
    preview.originalBytes = verified.originalBytes;
    preview.missingInBackup = verified.missingOriginals;
    return {};
  };
  if (data_root) {
    TRY(fill(*data_root));
    preview.newWorkspace = data_root->string();
    return preview;
  }
  auto guard = TRY(storage.read_workspace());
  {
    // The block releases the connection before list_backup_originals, which locks it itself.
    auto connection = TRY(storage.lock_workspace_connection());
    preview.currentReceiptCount =
        static_cast<std::uint64_t>(TRY(receipts::count_booked_receipts(connection.connection())));
  }
  // These are the gaps in the current workspace; those of the archive are kept apart in
  // missingInBackup.
  preview.missingOriginals = TRY(list_backup_originals(storage, guard.root()));
  preview.currentOriginalCount = storage::folder_size(guard.root() / "originals").first;
  TRY(fill(guard.root()));
  return preview;
}

}  // namespace moraven::backup
