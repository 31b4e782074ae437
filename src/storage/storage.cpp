/*
 * Hands out the open workspace's folder and database connection as guard objects, each pairing a
 * held lock with a pointer to what it protects. Ordinary commands pass the check in
 * workspace_root, which turns them away while the workspace is unavailable; code that replaces or
 * freezes the workspace takes the unchecked guards instead. An update sets app_updating under the
 * exclusive lock, and from then on the checked paths fail until the flag is cleared.
 */
#include "storage/storage.hpp"

#include <fmt/format.h>

#include "app/wake_signal.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

Storage::Storage(database::Connection connection, fs::path root, fs::path location_file)
    : location_file_(std::move(location_file)), connection_(std::move(connection)), root_(std::move(root)),
      workspace_changed_(std::make_shared<app::WakeSignal>()) {}

// Uses new because the constructor is private and std::make_shared could not reach it.
std::shared_ptr<Storage> Storage::make(database::Connection connection, fs::path root, fs::path location_file) {
  return std::shared_ptr<Storage>(new Storage(std::move(connection), std::move(root), std::move(location_file)));
}

Status Storage::workspace_root() {
  if (auto error = startup_error()) return fail(std::move(*error));
  if (pending_choice()) return fail(i18n::translate("core-storage.chooseLocationFirst"));
  if (app_updating.load()) return fail(i18n::translate("core-storage.appUpdating"));
  if (required_update_) return fail(formats::update_required_error(*required_update_));
  return {};
}

Result<WorkspaceReadGuard> Storage::read_workspace() {
  // The lock comes before the check, so a swap or freeze in progress ends first and the check sees
  // its outcome.
  std::shared_lock lock(workspace_mutex_);
  TRY(workspace_root());
  return WorkspaceReadGuard(std::move(lock), &root_);
}

Result<ConnectionGuard> Storage::lock_workspace_connection() {
  TRY(workspace_root());
  return ConnectionGuard(std::unique_lock(connection_mutex_), &connection_);
}

WorkspaceWriteGuard Storage::write_workspace() {
  return WorkspaceWriteGuard(std::unique_lock(workspace_mutex_), &root_);
}

ConnectionGuard Storage::lock_connection_for_swap() {
  return ConnectionGuard(std::unique_lock(connection_mutex_), &connection_);
}

Status Storage::install_change_hooks(database::Connection& connection) {
  return database::install_change_hooks(tracking_, connection);
}

std::vector<fs::path> Storage::protected_workspace_paths() {
  std::vector<fs::path> paths;
  paths.push_back(location_file_.parent_path());
  // The shared mutex is not recursive, so the caller must not already hold a workspace guard.
  std::shared_lock lock(workspace_mutex_);
  paths.push_back(root_ / "Sicherungen");
  for (const char* name : {"moraven.sqlite3", "moraven.sqlite3-journal", "moraven.sqlite3-wal", "moraven.sqlite3-shm"}) {
    paths.push_back(root_ / name);
  }
  return paths;
}

std::optional<std::string> Storage::startup_error() {
  std::lock_guard lock(startup_error_mutex_);
  return startup_error_;
}

void Storage::set_startup_error(std::optional<std::string> text) {
  std::lock_guard lock(startup_error_mutex_);
  startup_error_ = std::move(text);
}

std::optional<records::WorkspaceChoice> Storage::pending_choice() {
  std::lock_guard lock(pending_choice_mutex_);
  return pending_choice_;
}

void Storage::set_pending_choice(std::optional<records::WorkspaceChoice> choice) {
  std::lock_guard lock(pending_choice_mutex_);
  pending_choice_ = std::move(choice);
}

void Storage::take_workspace_from(Storage& other, WorkspaceWriteGuard& guard) {
  {
    // The inner scope releases the connection mutex before set_pending_choice takes its own, which
    // comes earlier in the lock order.
    auto connection = lock_connection_for_swap();
    connection.connection() = std::move(other.connection_);
  }
  guard.root() = other.root_;
  set_pending_choice(other.pending_choice());
  required_update_ = other.required_update_;
}

Result<database::Connection> open_database_connection(const fs::path& folder) {
  auto connection = TRY(database::Connection::open(folder / database::kDatabaseFileName,
                                                   database::OpenMode::read_write_create));
  // Lets SQLite wait up to five seconds for a lock held by another connection before it reports
  // the database as busy.
  TRY(connection.set_busy_timeout_ms(5000));
  return connection;
}

Result<WorkspaceWriteGuard> checkpoint_for_update(Storage& storage) {
  auto guard = storage.write_workspace();
  // Tests and sets in one step: a second caller gets true back and fails without disturbing the
  // first caller's flag.
  if (storage.app_updating.exchange(true)) return fail(i18n::translate("core-storage.installRunning"));
  // A blocked workspace skips the checkpoint, yet the flag stays set as on the normal path.
  if (storage.required_update()) return guard;
  auto checkpoint = [&]() -> Status {
    // The checked lock_workspace_connection would refuse here, because app_updating is already
    // true.
    auto connection = storage.lock_connection_for_swap();
    return connection->checkpoint(database::Connection::Checkpoint::full);
  }();
  if (!checkpoint) {
    // Without this reset a failed checkpoint would leave the checked paths refusing commands.
    storage.app_updating.store(false);
    return fail(std::move(checkpoint).error());
  }
  return guard;
}

}  // namespace moraven::storage
