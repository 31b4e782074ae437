#pragma once
// The writing side of the vault: which vault paths this workspace accounts
// for, the exact bytes of each, and marking published events as exported.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"

namespace moraven::vault {

// "vault.json", "manifest.json", the compatibility file, then every event and
// original of the workspace.
[[nodiscard]] Result<std::vector<std::string>> list_workspace_vault_paths(database::Connection& connection,
                                                                          const std::filesystem::path& root);

// The bytes this device writes as the object at `path`.
[[nodiscard]] Result<std::string> read_local_vault_entry(database::Connection& connection,
                                                         const std::filesystem::path& root, const std::string& path);

// Nothing when equal; the divergence message otherwise.
[[nodiscard]] Status check_entry_unchanged(const std::string& path, std::string_view local, std::string_view found);

// Marks the waiting events of the published paths and stores the time of the
// pass, the binding and, when given, the location.
[[nodiscard]] Status mark_events_exported(storage::Storage& storage, database::Connection& connection,
                                          const std::vector<std::string>& published_paths,
                                          const std::optional<std::string>& sync_location);

}  // namespace moraven::vault
