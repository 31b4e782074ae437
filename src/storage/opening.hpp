#pragma once
// Opening the workspace at start-up and on the retry after a failed start.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"

namespace moraven::storage {

// The folders the program starts from, resolved from the known folders.
[[nodiscard]] Result<StartupFolders> resolve_startup_folders();

// The stored workspace, the default one created on a first start, or a state
// waiting for the user's first-start choice.
[[nodiscard]] Result<std::shared_ptr<Storage>> open_storage_at_startup(const StartupFolders& folders);
[[nodiscard]] Result<std::shared_ptr<Storage>> open_stored_workspace(const std::filesystem::path& documents,
                                                                     const std::filesystem::path& config);
// The check of the stored event formats belongs to the vault code, which
// depends on this module; it installs the check here at start-up, and every
// workspace opened afterwards passes it before it is used.
using WorkspaceFormatCheck = std::function<Status(database::Connection&, const std::filesystem::path& root)>;
void set_workspace_format_check(WorkspaceFormatCheck check);

// Folders, database, format check, computer marker of one workspace folder.
[[nodiscard]] Result<database::Connection> open_workspace_at(const std::filesystem::path& root);
// A state with no workspace open (an in-memory database), keeping the text of
// a failed start for the interface.
[[nodiscard]] Result<std::shared_ptr<Storage>> storage_without_workspace(const StartupFolders& folders,
                                                                         std::optional<std::string> error);
// The retry of a failed start: true when the workspace was opened now, false
// when there was nothing to do.
[[nodiscard]] Result<bool> reopen_workspace(Storage& storage);
// The folder a failed start would have opened; none when the start did not fail.
[[nodiscard]] Result<std::optional<std::filesystem::path>> effective_data_root(Storage& storage);
// Refuses a folder in which a backup restore was interrupted.
[[nodiscard]] Status check_interrupted_restore(const std::filesystem::path& root);

}  // namespace moraven::storage
