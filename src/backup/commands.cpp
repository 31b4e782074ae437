// The backup commands, marking invoices sent by hand, and the iCloud Drive
// commands, which on this platform end in "iCloud Drive is only available on
// macOS and iOS". The wrappers read
// the arguments, check the paths the page sends, take the sync lock where a
// vault or the workspace behind it may change, and run the bodies on the
// blocking pool.

#include <mutex>

#include "app/application.hpp"
#include "app/command_registry.hpp"
#include "app/file_access.hpp"
#include "app/payload_bytes.hpp"
#include "backup/delivery_history.hpp"
#include "backup/export_guards.hpp"
#include "backup/modules.hpp"
#include "backup/restore.hpp"
#include "database/query.hpp"
#include "database/settings.hpp"
#include "diagnostics/log.hpp"
#include "diagnostics/redaction.hpp"
#include "i18n/translate.hpp"
#include "receipts/filing.hpp"
#include "records/json.hpp"
#include "records/replies.hpp"
#include "storage/files.hpp"
#include "storage/granted_paths.hpp"
#include "storage/storage.hpp"
#include "vault/folder_vault.hpp"
#include "workspace/bodies.hpp"

namespace moraven::backup {

namespace {

namespace fs = std::filesystem;

// The arguments are absent in two cases. A stored failure text is passed on as it is, and an empty
// one leads to the message for a payload of bytes, which names the command and the key. Only after
// that is the key itself read.
template <class T>
Result<T> argument(const app::Call& call, std::string_view key) {
  const auto& input = call.input();
  if (!input.args) {
    if (!input.args_failure.empty()) return fail(input.args_failure);
    return fail(
        records::invalid_args_text(call.command(), key, records::bytes_payload_text(call.command(), key)));
  }
  return records::read_argument<T>(*input.args, call.command(), key);
}

// Absent arguments fail here just as in argument(), so an optional key is never taken as left out
// merely because the whole payload could not be read.
template <class T>
Result<std::optional<T>> optional_argument(const app::Call& call, std::string_view key) {
  const auto& input = call.input();
  if (!input.args) {
    if (!input.args_failure.empty()) return fail(input.args_failure);
    return fail(
        records::invalid_args_text(call.command(), key, records::bytes_payload_text(call.command(), key)));
  }
  return records::read_optional_argument<T>(*input.args, call.command(), key);
}

// Errors from the bodies pass through here, so a full disk is worded for the user. Argument and
// grant errors leave through TRY instead and keep their own text.
app::Reply storage_failure(const std::string& text) {
  return app::Reply::failure(database::replace_disk_full_text(text));
}

// Asks where to save with the window's save dialog, suggesting the name made
// safe and cut to 240 bytes on a character boundary; nothing when the user
// cancelled.
std::optional<fs::path> choose_save_path(app::Call& call, std::string_view file_name) {
  // Without a registered FileAccess the result is the same as for a cancelled dialog, and both
  // callers then answer null and write nothing.
  auto access = call.app().states().get<app::FileAccess>();
  if (!access) return std::nullopt;
  return access->choose_save_path(receipts::file_name_part(file_name, 240));
}

// A chosen path as the page reads it: parts that are no text replaced.
std::string path_text(const fs::path& path) { return diagnostics::valid_utf8(path.string()); }

// Yields nothing when no diagnostics are registered, so callers must accept an empty operation.
// The started flag picks start_operation over new_operation; of the callers here only
// disconnecting passes true.
std::optional<diagnostics::OperationContext> cloud_operation(app::Call& call, std::string_view action,
                                                             bool started) {
  const auto diagnostics = call.app().states().get<diagnostics::Diagnostics>();
  if (!diagnostics) return std::nullopt;
  if (started) return diagnostics::start_operation(*diagnostics, "cloud", action, "icloudDrive");
  return diagnostics::new_operation(*diagnostics, "cloud", action, "icloudDrive");
}

// The result of recording is dropped on purpose: a log that cannot be written must not change the
// reply to the page.
void record_failure(const std::optional<diagnostics::OperationContext>& operation, const std::string& text) {
  if (operation) (void)operation->record(diagnostics::DiagnosticLevel::error, text);
}

Status icloud_unavailable_error() { return fail(i18n::translate("core-storage.icloudAppleOnly")); }

// The snapshot is inserted without quoting or escaping, so it must already be finished JSON. The
// zero counts and the null problem say that no sync took place.
std::string snapshot_sync_result(const std::string& snapshot) {
  return "{\"snapshot\":" + snapshot + ",\"importedEvents\":0,\"uploadedEntries\":0,\"vaultProblem\":null}";
}

// The workspace guard is taken before the connection, the same order as in
// disconnect_icloud_drive; keep it when adding locks. Both are released on return, so the caller
// may read the workspace again.
Result<std::optional<std::string>> stored_sync_provider(storage::Storage& storage) {
  auto workspace = TRY(storage.read_workspace());
  auto connection = TRY(storage.lock_workspace_connection());
  return database::read_setting(connection.connection(), "sync_provider");
}

app::Reply export_backup(app::Call& call) {
  const std::string file_name = TRY(argument<std::string>(call, "fileName"));
  // The storage is fetched before the dialog opens, so a call that cannot succeed fails without
  // first asking the user for a place.
  auto storage = TRY(call.state<storage::Storage>("storage"));
  const auto chosen = choose_save_path(call, file_name);
  if (!chosen) return app::Reply::null();
  const Status written = export_backup_to_file(*storage, *chosen);
  if (!written) return storage_failure(written.error());
  return app::Reply::value(path_text(*chosen));
}

// The bytes of an export: a list of byte values, or the Base64 text the
// interface sends.
Result<std::vector<std::uint8_t>> export_bytes(const app::Call& call) {
  const auto& args = call.input().args;
  const records::Value* text = args ? args->find("bytes") : nullptr;
  // A missing key or a value of another type also takes this way, so the list reader words the
  // error. It reads [104,105] as the two bytes of "hi".
  if (text == nullptr || !text->is_string()) return argument<std::vector<std::uint8_t>>(call, "bytes");
  // Decoding is strict: "aGk=" gives the bytes 104 and 105, while "a?b" is refused with an error
  // that names the argument.
  auto decoded = app::decode_base64_strict(text->as_string());
  if (!decoded)
    return fail(records::invalid_args_text(call.command(), "bytes", "the bytes are no Base64 text"));
  return std::move(*decoded);
}

app::Reply write_export_file_command(app::Call& call) {
  // The bytes are decoded before the dialog, so a bad payload is refused without the user choosing
  // a file for nothing.
  const auto bytes = TRY(export_bytes(call));
  const std::string file_name = TRY(argument<std::string>(call, "fileName"));
  auto storage = TRY(call.state<storage::Storage>("storage"));
  const auto chosen = choose_save_path(call, file_name);
  if (!chosen) return app::Reply::null();
  // The view borrows the buffer of bytes without copying it, so bytes has to outlive this call.
  // The length is passed along because the content may hold zero bytes.
  const Status written = write_export_file(
      *storage, *chosen, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return storage_failure(written.error());
  return app::Reply::value(records::SavedExport{path_text(*chosen), false});
}

app::Reply inspect_backup(app::Call& call) {
  const std::string path_text = TRY(argument<std::string>(call, "path"));
  auto storage = TRY(call.state<storage::Storage>("storage"));
  // The page may name any path, but only one that was granted gets past this line. The archive is
  // not opened before that.
  const fs::path path = TRY(storage::granted_path_from_arg(call.app(), path_text));
  auto preview = check_backup_import(*storage, path);
  if (!preview) return storage_failure(preview.error());
  return app::Reply::value(*preview);
}

app::Reply restore_backup(app::Call& call) {
  const std::string path_text = TRY(argument<std::string>(call, "path"));
  const bool accepted = TRY(argument<bool>(call, "missingOriginalsAccepted"));
  const auto target_text = TRY(optional_argument<std::string>(call, "target"));
  auto storage = TRY(call.state<storage::Storage>("storage"));
  // The lock is held until the reply is built, so no other command that takes it can run between
  // the path checks, the restore and the new grant.
  std::lock_guard lock(vault::sync_lock());
  std::optional<fs::path> target;
  // Target and archive are both checked before the restore starts, so a refused path leaves the
  // workspace untouched. A target that was left out stays empty and is passed on as such.
  if (target_text) target = TRY(storage::granted_path_from_arg(call.app(), *target_text));
  const fs::path path = TRY(storage::granted_path_from_arg(call.app(), path_text));
  auto restored = restore_backup_archive(
      *storage, path, accepted ? MissingOriginals::accepted : MissingOriginals::refused, target);
  if (!restored) return storage_failure(restored.error());
  // Reached only after a successful restore; a failed one returns above and leaves the granted
  // scope as it was.
  storage::grant_workspace_scope(call.app(), *storage);
  return app::Reply::json(restore_reply_json(*restored));
}

// Connecting and syncing share this body. Connecting passes compare as false and so always ends in
// the platform error. Syncing first looks at the stored provider: with "icloudDrive" it ends in
// the same error, with another provider or none it answers the current overview and zero counts.
app::Reply icloud_sync_task(app::Call& call, std::string_view action, bool compare, bool relist) {
  auto storage = TRY(call.state<storage::Storage>("storage"));
  std::lock_guard lock(vault::sync_lock());
  const auto operation = cloud_operation(call, action, false);
  // The steps run in a lambda so that a failing TRY ends only the lambda. Its error can then be
  // recorded below; a TRY in the outer function would return past the diagnostics.
  const auto work = [&]() -> Result<std::string> {
    if (compare) {
      const auto provider = TRY(stored_sync_provider(*storage));
      // An unset provider also compares as different, so a workspace that never synced gets its
      // snapshot and no error.
      if (provider != std::optional<std::string>("icloudDrive")) {
        return snapshot_sync_result(TRY(workspace::read_workspace_overview(*storage)));
      }
    }
    // This comes before the platform error, so the remembered location is dropped even though the
    // command then fails. A sync that answered with the snapshot above never gets here.
    if (relist) vault::forget_vault_location(*storage);
    TRY(icloud_unavailable_error());
    return fail(i18n::translate("core-storage.icloudAppleOnly"));
  }();
  if (!work) {
    record_failure(operation, database::replace_disk_full_text(work.error()));
    return storage_failure(work.error());
  }
  return app::Reply::json(*work);
}

app::Reply disconnect_icloud_drive(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("storage"));
  std::lock_guard lock(vault::sync_lock());
  const auto operation = cloud_operation(call, "disconnect", true);
  const auto work = [&]() -> Result<std::string> {
    bool forgotten = false;
    {
      // Both guards live only in this block. They are released before the vault location is
      // forgotten and the overview is read from the storage again.
      auto workspace = TRY(storage->read_workspace());
      auto connection = TRY(storage->lock_workspace_connection());
      auto& db = connection.connection();
      const auto provider = TRY(database::read_setting(db, "sync_provider"));
      // Settings of another provider stay as they are. Disconnecting is then no error: the command
      // answers the current overview, as it does when no provider is stored.
      if (provider == std::optional<std::string>("icloudDrive")) {
        // The provider and the time of the last sync go in one transaction, so no time can remain
        // without its provider. A failing delete returns before the commit.
        auto transaction = TRY(database::Transaction::begin(db));
        (void)TRY(database::delete_setting(db, "sync_provider"));
        (void)TRY(database::delete_setting(db, "last_sync_at"));
        TRY(transaction.commit());
        forgotten = true;
      }
    }
    // Waits for the commit: had the transaction failed, the settings would still name the provider
    // and its location would still be needed.
    if (forgotten) vault::forget_vault_location(*storage);
    return workspace::read_workspace_overview(*storage);
  }();
  if (!work) {
    record_failure(operation, database::replace_disk_full_text(work.error()));
    return storage_failure(work.error());
  }
  if (operation) {
    (void)operation->record(diagnostics::DiagnosticLevel::success,
                            i18n::translate("core-storage.icloudDisconnected"));
  }
  return app::Reply::json(*work);
}

app::Reply open_foreign_icloud_vault(app::Call& call) {
  auto storage = TRY(call.state<storage::Storage>("storage"));
  std::lock_guard lock(vault::sync_lock());
  const auto operation = cloud_operation(call, "open-foreign", false);
  // No vault is looked for. The error is built once, so the diagnostics and the page get the same
  // message.
  const Status unavailable = icloud_unavailable_error();
  record_failure(operation, unavailable.error());
  return storage_failure(unavailable.error());
}

}  // namespace

// The strings are the names the page calls, so renaming one breaks its callers without a compile
// error. Each entry is registered as blocking because the bodies wait on files, locks or a dialog.
void register_commands(app::CommandRegistry& registry) {
  registry.blocking("export_backup", export_backup);
  registry.blocking("inspect_backup", inspect_backup);
  registry.blocking("write_export_file", write_export_file_command);
  registry.blocking("restore_backup", restore_backup);
  // The arguments are read and then dropped. A malformed call is thus refused for its arguments
  // before the platform error can hide the mistake.
  registry.blocking("connect_icloud_drive", [](app::Call& call) -> app::Reply {
    (void)TRY(argument<bool>(call, "create"));
    (void)TRY(argument<bool>(call, "verify"));
    (void)TRY(call.channel("onProgress"));
    return icloud_sync_task(call, "connect", false, false);
  });
  registry.blocking("sync_icloud_drive", [](app::Call& call) -> app::Reply {
    const bool relist = TRY(argument<bool>(call, "relist"));
    (void)TRY(call.channel("onProgress"));
    return icloud_sync_task(call, "sync", true, relist);
  });
  registry.blocking("disconnect_icloud_drive", disconnect_icloud_drive);
  registry.blocking("set_module_used", [](app::Call& call) -> app::Reply {
    // Reading the module as an enumeration refuses an unknown code such as "chess" before the
    // storage is fetched.
    const ModuleId module = TRY(argument<ModuleId>(call, "module"));
    const bool used = TRY(argument<bool>(call, "used"));
    auto storage = TRY(call.state<storage::Storage>("storage"));
    auto snapshot = set_module_used(*storage, module, used);
    if (!snapshot) return storage_failure(snapshot.error());
    return app::Reply::json(*snapshot);
  });
  registry.blocking("open_foreign_icloud_vault", open_foreign_icloud_vault);
  registry.blocking("mark_invoices_sent", [](app::Call& call) -> app::Reply {
    const std::string search = TRY(argument<std::string>(call, "search"));
    auto storage = TRY(call.state<storage::Storage>("storage"));
    // The reply is the plain number of invoices marked, 0 when the search lists none, which counts
    // as success.
    auto marked = mark_listed_invoices_sent(*storage, search);
    if (!marked) return storage_failure(marked.error());
    return app::Reply::value(*marked);
  });
}

}  // namespace moraven::backup
