#pragma once
// The directory vault: the vault as a plain folder "Moraven-Vault" inside a
// folder that another tool synchronises between devices. One pass reads the
// files other devices added, applies them, and publishes this device's new
// entries, each written once through a staging folder and never replaced.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "storage/storage.hpp"
#include "vault/binding.hpp"
#include "vault/folder_operations.hpp"
#include "vault/reading.hpp"

namespace moraven::app {
class Application;
}

namespace moraven::vault {

inline constexpr std::string_view kVaultFolderName = "Moraven-Vault";
inline constexpr std::string_view kDirectoryProvider = "directory-vault";

// Receives (entries read, entries to read), at most once per whole percent.
using ProgressSink = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct SyncPassResult {
  std::vector<std::string> paths;  // the local entries now in the vault
  std::uint64_t imported = 0;      // events newly stored from the vault
  std::uint64_t written = 0;       // files written into the vault
  std::vector<EntryProblem> problems;
};

[[nodiscard]] Result<SyncPassResult> sync_directory_vault(storage::Storage& storage,
                                                          const std::filesystem::path& folder,
                                                          const ProgressSink& progress);

struct FolderSyncOutcome {
  std::string snapshot;  // JSON text
  std::uint64_t importedEvents = 0;
  std::uint64_t uploadedEntries = 0;
  std::optional<std::string> vaultProblem;  // "missing" or "foreign"
  std::vector<EntryProblem> problems;
};

struct FolderSyncRequest {
  std::string location;
  bool create = false;
  bool activate = false;
  bool verify = false;
  bool relist = false;
};

// The body of `sync_folder_vault`. `app` answers whether the page may reach a
// location; without one (tests, tools) every well-formed path is allowed.
[[nodiscard]] Result<FolderSyncOutcome> run_folder_vault_sync(storage::Storage& storage, app::Application* app,
                                                             const FolderSyncRequest& request,
                                                             const ProgressSink& progress);

// Closes a successful pass: marks its entries' events exported, stores the
// time, the binding and, when given, the channel, and answers the snapshot
// with the pass's counts. The folder vault and the cloud providers share it.
[[nodiscard]] Result<FolderSyncOutcome> apply_vault_sync(storage::Storage& storage, const SyncPassResult& pass,
                                                        const std::optional<SyncSetting>& channel);

// A verifying pass after a first one: it must have written nothing; the
// result keeps its entries, both passes' imports and the first's writes.
[[nodiscard]] Result<SyncPassResult> merge_verified_pass(SyncPassResult first, SyncPassResult second);

// The snapshot with both counts 0 and the vault problem, when a sync did not run.
[[nodiscard]] Result<FolderSyncOutcome> unchanged_sync_outcome(storage::Storage& storage,
                                                              std::optional<std::string> problem);

// The body of `clear_sync_location`: the snapshot after the key is gone.
[[nodiscard]] Result<std::string> clear_sync_setting(storage::Storage& storage, std::string_view key);

// The JSON answer of the command.
std::string folder_sync_outcome_json(const FolderSyncOutcome& outcome);

// One sync-related operation at a time: a folder-vault pass, detaching the
// vault, a restore, the iCloud commands and every cloud operation (sign-ins,
// connecting, syncing, disconnecting) all hold this while they work. A
// command task may hold it across its waits and let it go on another thread
// than the one that took it, which a mutex does not allow.
class SyncLock {
 public:
  void lock() { held_.acquire(); }
  [[nodiscard]] bool try_lock() { return held_.try_acquire(); }
  void unlock() { held_.release(); }

 private:
  std::binary_semaphore held_{1};
};
SyncLock& sync_lock();

}  // namespace moraven::vault
