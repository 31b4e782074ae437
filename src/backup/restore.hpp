#pragma once
// Restoring a backup: over the open workspace (after a safety backup in
// "Sicherungen"), or as a new workspace when none could be opened at start.
// Everything is unpacked and prepared in a staging folder inside the
// workspace folder; the swap is a few renames that are undone on failure.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup/archive.hpp"
#include "core/result.hpp"
#include "records/workspace.hpp"
#include "storage/storage.hpp"

namespace moraven::backup {

// The entries a swap moves, in their fixed order.
inline constexpr std::array<std::string_view, 6> kSwappedEntries = {
    "moraven.sqlite3", "moraven.sqlite3-journal", "moraven.sqlite3-wal", "moraven.sqlite3-shm", "originals",
    "Belege"};

enum class WorkspaceOpen { no, yes };

[[nodiscard]] Status check_restore_target_free(const std::filesystem::path& folder);
std::vector<std::string> remove_restored_entries(const std::filesystem::path& root,
                                                 const std::vector<std::string>& names);
// Swaps the staged workspace into `root` and puts its database into the
// state; undoes every step when one fails.
[[nodiscard]] Status finish_restore(storage::Storage& storage, const std::filesystem::path& root,
                                    const std::filesystem::path& staging, WorkspaceOpen open);

// Unpacks and prepares the backup in a new staging folder below the root.
[[nodiscard]] Result<std::filesystem::path> extract_backup_archive(
    const std::filesystem::path& archive, const std::filesystem::path& root,
    const std::map<std::string, std::string>& device_settings, storage::Storage* current,
    MissingOriginals missing);
void merge_income_tax_folder(const std::filesystem::path& staging, const std::filesystem::path& root);

// The safety backup written before the workspace is replaced: into
// root/"Sicherungen" under the prefix ("moraven-vor-wiederherstellung-" and
// the like) + UTC stamp + "-" + tag + ".zip"; its path, or
// "core-storage.safetyBackupFailed" with the reason.
[[nodiscard]] Result<std::filesystem::path> write_safety_backup(storage::Storage& storage,
                                                                const std::filesystem::path& root,
                                                                std::string_view prefix, MissingOriginals missing);
// Removes a staging folder with its content; errors are passed over.
void remove_tree(const std::filesystem::path& folder);

struct RestoreReply {
  std::string snapshot;  // JSON text
  std::optional<std::string> safetyBackupPath;
};
std::string restore_reply_json(const RestoreReply& reply);

[[nodiscard]] Result<RestoreReply> restore_backup_archive(storage::Storage& storage,
                                                          const std::filesystem::path& archive,
                                                          MissingOriginals missing,
                                                          const std::optional<std::filesystem::path>& target);

// The user's own backup of the open workspace.
[[nodiscard]] Status export_backup_to_file(storage::Storage& storage, const std::filesystem::path& target);

// What an archive holds, compared with the open workspace (or with the folder
// a restore would create a workspace in).
[[nodiscard]] Result<records::BackupPreview> check_backup_import(storage::Storage& storage,
                                                                 const std::filesystem::path& archive);
[[nodiscard]] Result<std::vector<std::string>> list_backup_originals(storage::Storage& storage,
                                                                     const std::filesystem::path& root);

}  // namespace moraven::backup
