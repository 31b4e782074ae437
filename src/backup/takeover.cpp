/*
 * Replaces the open workspace with an empty one and binds that to another vault. Under a single
 * workspace write guard it reads the device-local settings, writes the safety backup, stages a new
 * database and swaps it in, then reinstalls the change hooks. Binding starts once that guard has
 * gone out of scope, so a binding error is reported after the swap and does not undo it.
 */
#include "backup/takeover.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "backup/archive.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "vault/workspace_events.hpp"

namespace moraven::backup {

namespace fs = std::filesystem;

namespace {

// A new database in a staging folder below the root: the full schema, the
// workspace folder and the device-local settings of the one it replaces.
// Everything else arrives from the other vault.
Result<fs::path> stage_empty_workspace(const fs::path& root, const std::map<std::string, std::string>& settings) {
  const fs::path staging = root / (".backup-restore-" + database::new_uuid_v4());
  const Status prepared = [&]() -> Status {
    if (auto error = storage::create_folder(staging)) return fail(storage::describe_io_error(error));
    auto connection = TRY(database::open_workspace_database(staging / database::kDatabaseFileName));
    TRY(database::write_setting(connection, "storage_root", root.string()));
    for (const auto& [key, value] : settings) TRY(database::write_setting(connection, key, value));
    return vault::check_workspace_formats(connection, root);
  }();
  // A failure at any step above ends up here, so a half-built staging folder is removed before the
  // error goes up.
  if (!prepared) {
    remove_tree(staging);
    return fail(prepared.error());
  }
  return staging;
}

}  // namespace

Result<RestoreReply> take_over_foreign_vault(storage::Storage& storage, std::vector<vault::VaultEntry> entries,
                                             const vault::SyncSetting& setting) {
  fs::path safety_path;
  {
    auto write = storage.write_workspace();
    TRY(storage.workspace_root());
    const fs::path root = write.root();
    // TRY returns from the lambda alone, so a failed step lands in `replaced` and the hooks below
    // are still installed.
    const Status replaced = [&]() -> Status {
      std::map<std::string, std::string> settings;
      {
        auto connection = storage.lock_connection_for_swap();
        settings = TRY(device_local_settings(connection.connection()));
      }
      // Must precede staging and swap: if the backup fails, nothing has been replaced yet.
      safety_path = TRY(write_safety_backup(storage, root, "moraven-vor-anderem-vault-", MissingOriginals::refused));
      const fs::path staging = TRY(stage_empty_workspace(root, settings));
      const Status finished = finish_restore(storage, root, staging, WorkspaceOpen::yes);
      // Runs whether or not the swap succeeded; `finished` keeps the outcome.
      remove_tree(staging);
      return finished;
    }();
    {
      auto connection = storage.lock_connection_for_swap();
      TRY(storage.install_change_hooks(connection.connection()));
    }
    TRY(replaced);
  }
  RestoreReply reply;
  reply.snapshot = TRY(vault::bind_vault(storage, std::move(entries), setting));
  reply.safetyBackupPath = safety_path.string();
  return reply;
}

}  // namespace moraven::backup
