/*
 * Picks the workspace folder at program start and turns it into a Storage with a live connection.
 * open_storage_at_startup either hands over to open_stored_workspace or returns an in-memory state
 * that waits for a choice. open_stored_workspace prepares the folder through open_workspace_at,
 * installs the change hooks and writes the location file last, so a failed open leaves the
 * remembered location as it was. reopen_workspace runs the same path again and moves the result
 * into the Storage that callers already hold.
 */
#include "storage/opening.hpp"


#include "core/installed.hpp"
#include "database/schema.hpp"
#include "database/uuid.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "platform/folders/known_folders.hpp"
#include "storage/computer_binding.hpp"
#include "storage/files.hpp"
#include "storage/location_file.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

Result<StartupFolders> resolve_startup_folders() {
  const fs::path home = TRY(platform::folders::home_folder());
  // Without a known documents folder, "Documents" under the home folder is used. A missing home or
  // config folder has no such fallback and fails the call.
  const fs::path documents = platform::folders::documents_folder().value_or(home / "Documents");
  return StartupFolders{documents / "Moraven", home / "Moraven", TRY(platform::folders::config_folder())};
}

namespace {

core::Installed<WorkspaceFormatCheck>& format_check_slot() {
  static core::Installed<WorkspaceFormatCheck> check;
  return check;
}

}  // namespace

void set_workspace_format_check(WorkspaceFormatCheck check) { format_check_slot().set(std::move(check)); }

// The order matters: the folders must exist before the database file is created in root, and the
// marker comes last, so a folder whose database or format check failed is not marked.
Result<database::Connection> open_workspace_at(const fs::path& root) {
  if (auto error = create_folder(root / "originals" / "inbox")) return fail(describe_io_error(error));
  if (auto error = create_folder(root / "Belege")) return fail(describe_io_error(error));
  auto connection = TRY(database::open_workspace_database(root / database::kDatabaseFileName));
  const WorkspaceFormatCheck check = format_check_slot().get();
  if (check) TRY(check(connection, root));
  write_computer_marker(root);
  return connection;
}

// Only names made of the prefix plus a UUID count. An empty directory of that name passes, while
// one with content blocks. A missing root passes too, since a first start has no folder yet.
Status check_interrupted_restore(const fs::path& root) {
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error) return fail(describe_io_error(error));
  constexpr std::string_view kPrefix = ".restore-rollback-";
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(describe_io_error(error));
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix) || !database::is_uuid_text(std::string_view(name).substr(kPrefix.size()))) continue;
    std::error_code kind_error;
    // symlink_status does not follow links, so a link to a directory counts as something other
    // than a directory and blocks.
    const auto status = it->symlink_status(kind_error);
    bool blocks = !fs::is_directory(status);
    if (!blocks) {
      fs::directory_iterator inner(it->path(), kind_error);
      if (kind_error) return fail(describe_io_error(kind_error));
      blocks = inner != fs::directory_iterator();
    }
    if (blocks) {
      return fail(i18n::translate("core-storage.restoreInterrupted",
                                  {{"rollback", it->path().string()}, {"backups", (root / "Sicherungen").string()}}));
    }
  }
  return {};
}

Result<std::shared_ptr<Storage>> open_stored_workspace(const fs::path& documents, const fs::path& config) {
  if (auto error = create_folder(config)) return fail(describe_io_error(error));
  const fs::path location_file = config / "storage-location.json";
  const auto stored = TRY(read_storage_location(location_file));
  const fs::path root = stored.value_or(documents);
  // This runs before anything is created in root, so a half-restored folder does not get a new
  // database.
  TRY(check_interrupted_restore(root));
  const fs::path database_file = root / database::kDatabaseFileName;
  std::error_code error;
  const bool exists = fs::exists(database_file, error);
  // A remembered folder must still hold its database, since creating an empty one there would hide
  // a moved or unmounted folder. Without a location file, a missing database means a first start,
  // and open_workspace_at creates it.
  if (stored) {
    if (error) return fail(i18n::translate("core-storage.storedWorkspaceUnreadable", {{"error", error.message()}}));
    if (!exists) return fail(i18n::translate("core-storage.storedDatabaseMissing", {{"folder", root.string()}}));
  }
  if (exists) {
    // The version is read before the real open. A file one above kCurrentSchemaVersion returns
    // early with the required update set, and the folders, marker and location file stay
    // untouched.
    auto peek = TRY(database::open_untrusted_database(database_file));
    const std::int64_t version = TRY(peek.user_version());
    if (version > database::kCurrentSchemaVersion) {
      auto storage = Storage::make(std::move(peek), root, location_file);
      storage->set_required_update(RequiredUpdate{formats::FormatComponent::database, static_cast<std::uint64_t>(version)});
      return storage;
    }
  }
  auto connection = TRY(open_workspace_at(root));
  auto storage = Storage::make(std::move(connection), root, location_file);
  {
    auto guard = storage->lock_connection_for_swap();
    TRY(storage->install_change_hooks(guard.connection()));
  }
  auto workspace = TRY(storage->read_workspace());
  TRY(write_storage_location(*storage, workspace.root()));
  return storage;
}

Result<std::shared_ptr<Storage>> storage_without_workspace(const StartupFolders& folders,
                                                           std::optional<std::string> error) {
  auto memory = TRY(database::Connection::open_in_memory());
  auto storage = Storage::make(std::move(memory), folders.documents, folders.config / "storage-location.json");
  // reopen_workspace and effective_data_root return early without these folders, so a later retry
  // depends on them.
  storage->set_startup_folders(folders);
  storage->set_startup_error(std::move(error));
  return storage;
}

Result<std::shared_ptr<Storage>> open_storage_at_startup(const StartupFolders& folders) {
  const fs::path location_file = folders.config / "storage-location.json";
  std::error_code error;
  // exists returns false on an error, so the error is added here: a folder that cannot be looked
  // at leads to the question, not to a new workspace.
  const bool existing = fs::exists(folders.documents / database::kDatabaseFileName, error) || bool(error);
  const bool cloud_synced =
      folders.documents.has_parent_path() && in_cloud_synced_folder(folders.documents.parent_path());
  std::error_code location_error;
  const bool location_exists = fs::exists(location_file, location_error);
  if (location_error || location_exists || (!existing && !cloud_synced)) {
    return open_stored_workspace(folders.documents, folders.config);
  }
  if (auto created = create_folder(folders.config)) return fail(describe_io_error(created));
  auto storage = TRY(storage_without_workspace(folders, std::nullopt));
  // Clearing the folders keeps the retry from acting here, because waiting for a choice is not a
  // failed start.
  storage->set_startup_folders(std::nullopt);
  records::WorkspaceChoice choice;
  choice.documents = folders.documents.string();
  choice.local = folders.local.string();
  choice.existing = existing;
  choice.cloudSynced = cloud_synced;
  if (existing) {
    switch (computer_marker_state(folders.documents)) {
      case MarkerState::ThisComputer: choice.openedHere = true; break;
      case MarkerState::OtherComputer: choice.openedHere = false; break;
      case MarkerState::Unknown: break;
    }
  }
  storage->set_pending_choice(std::move(choice));
  return storage;
}

Result<bool> reopen_workspace(Storage& storage) {
  if (!storage.startup_folders()) return false;
  auto guard = storage.write_workspace();
  // The error is tested only once the write guard is taken, so a retry that waited behind a
  // successful one finds it cleared and returns false.
  if (!storage.startup_error()) return false;
  auto opened = open_storage_at_startup(*storage.startup_folders());
  if (!opened) {
    std::string text = i18n::translate("core-storage.startupRetry", {{"error", opened.error()}});
    storage.set_startup_error(text);
    return fail(std::move(text));
  }
  Storage& fresh = **opened;
  if (fresh.required_update()) return fail(formats::update_required_error(*fresh.required_update()));
  {
    auto connection = fresh.lock_connection_for_swap();
    // The hooks set during the open belong to fresh, which ends with this call, so the connection
    // gets those of the lasting Storage before it moves.
    TRY(storage.install_change_hooks(connection.connection()));
  }
  storage.take_workspace_from(fresh, guard);
  storage.set_startup_error(std::nullopt);
  return true;
}

Result<std::optional<fs::path>> effective_data_root(Storage& storage) {
  if (!storage.startup_folders()) return std::optional<fs::path>{};
  if (!storage.startup_error()) return std::optional<fs::path>{};
  auto stored = TRY(read_storage_location(storage.location_file()));
  if (stored) return stored;
  return std::optional<fs::path>(storage.startup_folders()->documents);
}

}  // namespace moraven::storage
