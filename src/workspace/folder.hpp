#pragma once
// The workspace folder: where a new workspace goes, when a folder counts as
// empty, moving a workspace to another folder, and rewriting the stored
// document paths when a workspace is opened under another path.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::workspace {

// The two spellings of an old root that stored paths may use.
struct OldRoots {
  std::filesystem::path first;
  std::filesystem::path second;
};

[[nodiscard]] Result<std::filesystem::path> resolve_new_workspace_folder(
    const std::filesystem::path& chosen, const std::vector<std::filesystem::path>& protected_folders);
[[nodiscard]] Status ensure_folder_empty(const std::filesystem::path& folder);
[[nodiscard]] Status ensure_relocation_target(const std::filesystem::path& current, const std::filesystem::path& target);
[[nodiscard]] Status copy_folder_tree(const std::filesystem::path& source, const std::filesystem::path& target);

struct Outside {};
using RebasedPath = std::variant<std::monostate, std::string, Outside>;
RebasedPath rebase_stored_path(const std::optional<std::string>& path, const OldRoots& roots,
                               const std::filesystem::path& new_root, std::string_view anchor);

[[nodiscard]] Status relink_receipt_paths(database::Connection& connection, const OldRoots& roots,
                                          const std::filesystem::path& new_root);
[[nodiscard]] Status adopt_workspace_root(database::Connection& connection, const std::filesystem::path& old_root,
                                          const std::filesystem::path& new_root);
[[nodiscard]] Result<std::optional<std::filesystem::path>> former_workspace_root(database::Connection& connection);

// Copies the workspace into `target` and answers the open connection to the
// copy; the caller holds the write lock and the connection, points the
// location file at the target and installs the answer. A failure empties the
// target again.
[[nodiscard]] Result<database::Connection> relocate_workspace(database::Connection& connection, const OldRoots& roots,
                                                              const std::filesystem::path& target);
// Removes what a relocation put into `target`; answers the failure text to
// report (wrapped when something could not be removed).
std::string remove_relocation_copy(const std::filesystem::path& target, const std::string& failure);

}  // namespace moraven::workspace
