#pragma once
// The one process-wide state through which every command reaches the open
// workspace: its folder, its database connection, the locks that order access
// to both, and the small shared pieces of state (first-start choice, start-up
// failure, read cache, flags).
//
// Lock order wherever several are held: the workspace lock (shared or
// exclusive), then the start-up-error or pending-choice mutex, then the
// connection mutex, then the read-cache mutex. A task that fails while it
// holds a lock releases it on the way out, so the next call works.

#include <any>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

#include "core/result.hpp"
#include "database/read_cache.hpp"
#include "database/sqlite.hpp"
#include "formats/formats.hpp"
#include "records/workspace.hpp"

namespace moraven::app {
class WakeSignal;
}

namespace moraven::storage {

// The newest schema this program knows.
inline constexpr std::int64_t kNewestDatabaseVersion = 47;

// The three folders start-up works with.
struct StartupFolders {
  std::filesystem::path documents;  // the default workspace folder (Documents/Moraven)
  std::filesystem::path local;      // the alternative (home/Moraven)
  std::filesystem::path config;     // the program's configuration folder
};

// A data format of a newer program blocked the workspace.
using formats::RequiredUpdate;

class Storage;

// The shared side of the workspace lock, with the workspace folder.
class WorkspaceReadGuard {
 public:
  const std::filesystem::path& root() const { return *root_; }

 private:
  friend class Storage;
  WorkspaceReadGuard(std::shared_lock<std::shared_mutex> lock, const std::filesystem::path* root)
      : lock_(std::move(lock)), root_(root) {}
  std::shared_lock<std::shared_mutex> lock_;
  const std::filesystem::path* root_;
};

// The exclusive side: the holder may replace the folder and the connection.
class WorkspaceWriteGuard {
 public:
  std::filesystem::path& root() { return *root_; }

 private:
  friend class Storage;
  WorkspaceWriteGuard(std::unique_lock<std::shared_mutex> lock, std::filesystem::path* root)
      : lock_(std::move(lock)), root_(root) {}
  std::unique_lock<std::shared_mutex> lock_;
  std::filesystem::path* root_;
};

// The connection mutex, with the connection.
class ConnectionGuard {
 public:
  database::Connection& connection() { return *connection_; }
  database::Connection* operator->() { return connection_; }

 private:
  friend class Storage;
  ConnectionGuard(std::unique_lock<std::mutex> lock, database::Connection* connection)
      : lock_(std::move(lock)), connection_(connection) {}
  std::unique_lock<std::mutex> lock_;
  database::Connection* connection_;
};

class Storage {
 public:
  // A state around a connection, its folder and the location file. Installs
  // no hooks; the caller does once the connection is final.
  static std::shared_ptr<Storage> make(database::Connection connection, std::filesystem::path root,
                                       std::filesystem::path location_file);
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // The availability check every workspace command passes.
  [[nodiscard]] Status workspace_root();
  [[nodiscard]] Result<WorkspaceReadGuard> read_workspace();
  [[nodiscard]] Result<ConnectionGuard> lock_workspace_connection();
  // For the bodies that replace the folder or the connection.
  [[nodiscard]] WorkspaceWriteGuard write_workspace();
  [[nodiscard]] ConnectionGuard lock_connection_for_swap();

  // Installs the change hooks of this state on a connection.
  [[nodiscard]] Status install_change_hooks(database::Connection& connection);
  // The cache parts the memoized readers take.
  database::ReadCacheParts read_cache() { return {&tracking_, &cache_mutex_, &cache_}; }
  database::ChangeTracking& tracking() { return tracking_; }

  // Paths the page must never reach through its own file access.
  std::vector<std::filesystem::path> protected_workspace_paths();

  const std::filesystem::path& location_file() const { return location_file_; }
  const std::optional<StartupFolders>& startup_folders() const { return startup_folders_; }
  void set_startup_folders(std::optional<StartupFolders> folders) { startup_folders_ = std::move(folders); }
  const std::optional<RequiredUpdate>& required_update() const { return required_update_; }
  void set_required_update(std::optional<RequiredUpdate> update) { required_update_ = std::move(update); }

  std::optional<std::string> startup_error();
  void set_startup_error(std::optional<std::string> text);
  std::optional<records::WorkspaceChoice> pending_choice();
  void set_pending_choice(std::optional<records::WorkspaceChoice> choice);

  // Moves the connection and folder of another state (built by a retry)
  // into this one; the caller holds the write guard.
  void take_workspace_from(Storage& other, WorkspaceWriteGuard& guard);

  // Raised by a successful sync of the vault and by every mail import run;
  // only a mail import run waits on it. Raising it sends nothing to the interface.
  [[nodiscard]] app::WakeSignal& workspace_changed() { return *workspace_changed_; }

  std::atomic<bool> app_updating{false};
  std::atomic<bool> merged_since_snapshot{false};
  std::atomic<bool> vault_needs_update{false};

  std::mutex removed_vault_paths_mutex;
  std::set<std::string> removed_vault_paths;
  // The vault-location slot; its record belongs to the vault code.
  std::mutex vault_location_mutex;
  std::any vault_location;
  // The cached scan of the originals folder.
  std::mutex originals_scan_mutex;
  std::any originals_scan;

 private:
  Storage(database::Connection connection, std::filesystem::path root, std::filesystem::path location_file);

  std::optional<StartupFolders> startup_folders_;
  std::filesystem::path location_file_;
  std::optional<RequiredUpdate> required_update_;
  // The tracking outlives the connection whose hooks point at it.
  database::ChangeTracking tracking_;
  std::mutex cache_mutex_;
  database::ReadCache cache_;
  std::mutex connection_mutex_;
  database::Connection connection_;
  std::mutex startup_error_mutex_;
  std::optional<std::string> startup_error_;
  std::shared_mutex workspace_mutex_;
  std::filesystem::path root_;
  std::mutex pending_choice_mutex_;
  std::optional<records::WorkspaceChoice> pending_choice_;
  std::shared_ptr<app::WakeSignal> workspace_changed_;
};

// A second connection to the workspace database for long exports.
[[nodiscard]] Result<database::Connection> open_database_connection(const std::filesystem::path& folder);

// Freezes the workspace before an update installs: the exclusive guard, the
// flag set and the write-ahead file checkpointed.
[[nodiscard]] Result<WorkspaceWriteGuard> checkpoint_for_update(Storage& storage);

}  // namespace moraven::storage
