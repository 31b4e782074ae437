/*
 * Switches a storage object between workspace folders, changes settings and answers with the
 * snapshot of the open workspace. Set-up and relocation prepare a connection to the new folder
 * first, then write the location file, and swap the live connection and root last, under the
 * exclusive workspace lock. Where a function takes both locks, the workspace lock comes before the
 * connection lock. Document paths stored under an earlier folder are rewritten on the way, by
 * adopt_if_moved or inside the relocated copy.
 */
#include "workspace/bodies.hpp"


#include "core/installed.hpp"
#include "database/settings.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "storage/computer_binding.hpp"
#include "storage/files.hpp"
#include "storage/location_file.hpp"
#include "storage/opening.hpp"
#include "workspace/folder.hpp"

namespace moraven::workspace {

namespace fs = std::filesystem;
using storage::describe_io_error;

namespace {

// A static inside the function is built on first use, so installing a builder does not depend on
// the order in which other globals are initialised.
core::Installed<SnapshotBuilder>& builder_slot() {
  static core::Installed<SnapshotBuilder> builder;
  return builder;
}

struct SettingsSnapshot {
  records::AppSettings settings;
};

}  // namespace

}  // namespace moraven::workspace

namespace moraven::records {
// Must stand before load_workspace_snapshot: a specialisation has to be declared before the first
// use that would instantiate the template. That is why the workspace namespace is closed and
// opened again around it.
template <>
inline constexpr auto json_form<workspace::SettingsSnapshot> =
    record("WorkspaceSnapshot", Strict, always("settings", &workspace::SettingsSnapshot::settings));
}  // namespace moraven::records

namespace moraven::workspace {

void set_snapshot_builder(SnapshotBuilder builder) { builder_slot().set(std::move(builder)); }

Result<std::string> load_workspace_snapshot(storage::Storage& storage, const fs::path& root) {
  const SnapshotBuilder builder = builder_slot().get();
  // Called before the connection is locked, because the builder takes that lock itself and would
  // otherwise ask for one its caller already holds.
  if (builder) return builder(storage, root);
  auto connection = TRY(storage.lock_workspace_connection());
  const WorkspaceSettings settings = TRY(load_workspace_state(connection.connection(), root));
  return records::write_json(SettingsSnapshot{settings.app_settings()});
}

Result<WorkspaceSettings> current_workspace_state(storage::Storage& storage) {
  auto workspace = TRY(storage.read_workspace());
  auto guard = TRY(storage.lock_workspace_connection());
  return load_workspace_state(guard.connection(), workspace.root());
}

Result<std::string> read_workspace_overview(storage::Storage& storage) {
  auto workspace = TRY(storage.read_workspace());
  return load_workspace_snapshot(storage, workspace.root());
}

std::optional<records::WorkspaceChoice> workspace_choice_state(storage::Storage& storage) {
  return storage.pending_choice();
}

namespace {

// The error code form does not throw; a folder that cannot be examined counts as one without a
// database.
bool database_exists(const fs::path& root) {
  std::error_code error;
  return fs::exists(root / database::kDatabaseFileName, error);
}

// Rewrites the stored document paths when the workspace was last used
// under another folder.
Status adopt_if_moved(database::Connection& connection, const std::optional<fs::path>& fallback, const fs::path& root) {
  // The stored setting outranks the caller's fallback, and the receipts are consulted only when
  // both are missing. With "/a/W" stored and "/b/W" as root, the paths are rewritten; if no old
  // root is found or it equals the new one, nothing is written.
  std::optional<fs::path> old_root;
  if (auto stored = TRY(database::read_setting(connection, "storage_root"))) {
    old_root = fs::path(*stored);
  } else if (fallback) {
    old_root = fallback;
  } else {
    old_root = TRY(former_workspace_root(connection));
  }
  if (!old_root || storage::same_path_components(*old_root, root)) return {};
  return adopt_workspace_root(connection, *old_root, root);
}

}  // namespace

Status set_up_first_workspace(storage::Storage& storage, bool local, const std::optional<fs::path>& folder) {
  // The exclusive lock is taken before the pending choice is read. The choice is cleared at the
  // end under the same lock, so a second call that had to wait finds none and is refused.
  auto guard = storage.write_workspace();
  const auto choice = storage.pending_choice();
  if (!choice) return fail(i18n::translate("core-storage.workspaceAlreadySetUp"));
  const fs::path documents = choice->documents;
  fs::path root;
  if (folder) {
    // A picked folder outranks `local`. The parents of both default locations are protected: with
    // documents at "/d/Docs/W", picking "/d/Docs" leads to a subfolder of it unless it holds a
    // database itself.
    root = TRY(resolve_new_workspace_folder(*folder, {documents.parent_path(), fs::path(choice->local).parent_path()}));
  } else {
    root = local ? fs::path(choice->local) : documents;
  }
  // Remembered before the folder is opened, because later steps still need to know whether the
  // database was there beforehand.
  const bool existing = database_exists(root);
  if (existing) {
    if (folder) TRY(storage::check_workspace_folder(root));
    TRY(storage::check_interrupted_restore(root));
  } else if (folder && storage::in_cloud_synced_folder(*folder)) {
    // Applies to new workspaces only; a picked folder that already holds a database is opened even
    // when it is cloud-synced.
    return fail(i18n::translate("core-storage.cloudSyncedNewWorkspace"));
  }
  auto connection = TRY(storage::open_workspace_at(root));
  if (existing) {
    TRY(adopt_if_moved(connection, std::nullopt, root));
  } else if (!storage::same_path_components(root, documents)) {
    TRY(database::write_setting(connection, "storage_kind", "custom"));
  }
  TRY(storage::write_storage_location(storage, root));
  if (local && choice->openedHere == true) {
    std::error_code ignored;
    fs::remove(documents / storage::kComputerMarkerName, ignored);
  }
  // Hooks go onto the new connection before the swap, so the live connection is not in use without
  // them.
  TRY(storage.install_change_hooks(connection));
  {
    auto swap = storage.lock_connection_for_swap();
    swap.connection() = std::move(connection);
  }
  guard.root() = root;
  storage.set_pending_choice(std::nullopt);
  return {};
}

Status open_existing_workspace(storage::Storage& storage, const fs::path& path) {
  const auto effective = TRY(storage::effective_data_root(storage));
  if (!effective) return fail(i18n::translate("core-storage.workspaceAlreadyOpen"));
  // Tested ahead of fs::canonical, so a missing folder gives the message about a missing workspace
  // and not a bare I/O error.
  if (!database_exists(path)) {
    return fail(i18n::translate("core-storage.noWorkspaceInFolder", {{"file", database::kDatabaseFileName}}));
  }
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) return fail(describe_io_error(error));
  TRY(storage::check_workspace_folder(canonical));
  // reopen_workspace takes no path, so the chosen folder must be in the location file before it
  // runs.
  TRY(storage::write_storage_location(storage, canonical));
  TRY(storage::reopen_workspace(storage));
  auto connection = TRY(storage.lock_workspace_connection());
  // The root in effect before the switch serves as the old root if the database stores none.
  return adopt_if_moved(connection.connection(), *effective, canonical);
}

Result<Relocation> move_workspace_root(storage::Storage& storage, const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return fail(i18n::translate("core-storage.chosenFolderUnavailable"));
  const fs::path target = fs::canonical(path, error);
  if (error) return fail(describe_io_error(error));
  auto guard = storage.write_workspace();
  TRY(storage.workspace_root());
  // Both spellings of the old root are kept, as stored and with links resolved, because document
  // paths may begin with either.
  const fs::path stored_root = guard.root();
  const fs::path current = fs::canonical(stored_root, error);
  if (error) return fail(describe_io_error(error));
  const auto snapshot_of = [&](const fs::path& root) -> Result<std::string> {
    return load_workspace_snapshot(storage, root);
  };
  if (storage::same_path_components(target, current)) return Relocation{TRY(snapshot_of(current)), false};
  TRY(ensure_relocation_target(current, target));
  // The lambda confines the connection lock to the copying; the swap further down locks the
  // connection again.
  auto moved = [&]() -> Result<database::Connection> {
    auto connection = TRY(storage.lock_workspace_connection());
    return relocate_workspace(connection.connection(), {stored_root, current}, target);
  }();
  if (!moved) return fail(std::move(moved).error());
  // The location file is switched last, once the copy is complete and ready
  // to be installed: a failure before it leaves the old workspace open and
  // named by the file, so the open workspace and the next start agree.
  auto switched = [&]() -> Status {
    TRY(storage.install_change_hooks(*moved));
    return storage::write_storage_location(storage, target);
  }();
  if (!switched) {
    // The copy is closed first, since its database files are deleted next.
    moved->close();
    return fail(remove_relocation_copy(target, switched.error()));
  }
  {
    auto swap = storage.lock_connection_for_swap();
    swap.connection() = std::move(*moved);
  }
  guard.root() = target;
  storage::write_computer_marker(target);
  fs::remove(current / storage::kComputerMarkerName, error);
  // Looks in the old folder: relocate_workspace does not copy this one, so the caller is told that
  // it stayed behind.
  const bool backups_left = fs::is_directory(current / "Sicherungen", error);
  return Relocation{TRY(snapshot_of(target)), backups_left};
}

Result<std::string> apply_settings_change(storage::Storage& storage, const AppSettingsPatch& patch) {
  auto workspace = TRY(storage.read_workspace());
  // The patch names the root its sender was working with. If another workspace has been opened
  // since, the change is refused and does not land in the wrong one.
  if (!storage::same_path_components(patch.storageRoot, workspace.root())) {
    return fail(i18n::translate("core-storage.workspaceChangedMeanwhile"));
  }
  if (auto error = storage::create_folder(workspace.root())) return fail(describe_io_error(error));
  {
    // The block releases the connection before the snapshot is built, which locks it again; the
    // workspace read lock stays held across both.
    auto connection = TRY(storage.lock_workspace_connection());
    TRY(update_workspace_settings(connection.connection(), workspace.root(), patch));
  }
  return load_workspace_snapshot(storage, workspace.root());
}

}  // namespace moraven::workspace
