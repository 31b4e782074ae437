#pragma once
// Settings changes as vault events, the format check of the stored events
// before a workspace is used, and the start-up steps that hand both to the
// storage and workspace modules.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json_value.hpp"
#include "workspace/settings.hpp"

namespace moraven::vault {

// The key paths at which two settings objects differ, looking inside the
// objects whose members travel one by one; the bank and logo groups travel whole.
std::vector<std::vector<std::string>> changed_settings_paths(const records::Value& before, const records::Value& after);

// Appends one workspace event for the difference; nothing when there is none.
[[nodiscard]] Status append_workspace_event(database::Connection& connection, const workspace::WorkspaceState& before,
                                            const workspace::WorkspaceState& after, std::uint64_t revision);
// A local settings change: revision now in milliseconds, above every stored one.
[[nodiscard]] Status record_workspace_change(database::Connection& connection, const workspace::WorkspaceState& before,
                                             const workspace::WorkspaceState& after);

// Identities present, every stored event in a readable format, settings valid.
[[nodiscard]] Status check_workspace_formats(database::Connection& connection, const std::filesystem::path& root);

// Installs the vault's steps into opening and settings changes.
void install_vault_steps();

}  // namespace moraven::vault
