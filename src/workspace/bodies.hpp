#pragma once
// The work of the workspace commands: what the first start offers, setting
// up the first workspace, locating one after a failed start, moving it,
// changing its settings, and the snapshot the interface renders.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "records/workspace.hpp"
#include "storage/storage.hpp"
#include "workspace/settings.hpp"

namespace moraven::workspace {

// The snapshot of the open workspace as JSON text. Its full content belongs
// to the accounting core, which installs its builder at start-up; until then
// the snapshot carries the workspace settings. The builder is called with
// the workspace lock already held (shared or exclusive) and is given the
// root; it takes only the connection itself, never the workspace lock.
using SnapshotBuilder = std::function<Result<std::string>(storage::Storage&, const std::filesystem::path& root)>;
void set_snapshot_builder(SnapshotBuilder builder);
[[nodiscard]] Result<std::string> load_workspace_snapshot(storage::Storage& storage, const std::filesystem::path& root);
// The snapshot under the workspace read lock.
[[nodiscard]] Result<std::string> read_workspace_overview(storage::Storage& storage);
// The settings of the open workspace, read under the workspace and connection
// locks, which are released again before it returns.
[[nodiscard]] Result<WorkspaceSettings> current_workspace_state(storage::Storage& storage);

[[nodiscard]] std::optional<records::WorkspaceChoice> workspace_choice_state(storage::Storage& storage);
[[nodiscard]] Status set_up_first_workspace(storage::Storage& storage, bool local,
                                            const std::optional<std::filesystem::path>& folder);
[[nodiscard]] Status open_existing_workspace(storage::Storage& storage, const std::filesystem::path& path);

struct Relocation {
  std::string snapshot;  // JSON text
  bool backupsLeft = false;
};
[[nodiscard]] Result<Relocation> move_workspace_root(storage::Storage& storage, const std::filesystem::path& path);

[[nodiscard]] Result<std::string> apply_settings_change(storage::Storage& storage, const AppSettingsPatch& patch);

}  // namespace moraven::workspace
