#pragma once
// Settings changes as vault events, the format check of the stored events
// before a workspace is used, and the start-up steps that hand both to the
// storage and workspace modules.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/query.hpp"
#include "database/sqlite.hpp"
#include "records/json_value.hpp"
#include "workspace/settings.hpp"

namespace moraven::vault {

// The key paths at which two settings objects differ, looking inside the
// objects whose members travel one by one; the bank and logo groups travel whole.
std::vector<std::vector<std::string>> changed_settings_paths(const records::Value& before, const records::Value& after);

// The setup event (revision 0) counts only while no other device changed the
// settings at or before it; of several, the earliest (then the smallest id).
// Times compare in whole milliseconds computed here rather than by the
// database, whose time functions differ between versions.
struct WorkspaceEventStamp {
  std::string_view id;
  std::uint64_t revision = 0;
  std::string_view occurred_at;
  std::string_view device_id;
};
std::optional<std::size_t> counted_setup_event(const std::vector<WorkspaceEventStamp>& events);

// Set when the replayed settings did not hold and the last event's payload
// stood in: the next local change then travels as whole settings.
inline constexpr std::string_view kWorkspaceReplayFallback = "workspace_replay_fallback";

// Appends one workspace event for the difference; nothing when there is none.
[[nodiscard]] Status append_workspace_event(database::Connection& connection, const workspace::WorkspaceState& before,
                                            const workspace::WorkspaceState& after, std::uint64_t revision);
// A local settings change: revision now in milliseconds, above every stored one.
[[nodiscard]] Status record_workspace_change(database::Connection& connection, const workspace::WorkspaceState& before,
                                             const workspace::WorkspaceState& after);

// The accounting profile a workspace event carries, held to the rules of a
// profile saved here: "core-storage.vaultAccountingProfileInvalid" when it
// breaks one, so another device cannot bring in a profile this one refuses.
[[nodiscard]] Status check_event_accounting_profile(const records::Value& payload);

// The rules a settings state from another device must keep before it is
// stored: a known hierarchy, a currency of three capital letters, a trash
// retention of 1 to 3650 days and an accounting profile this device accepts.
[[nodiscard]] Status validate_workspace_settings(const workspace::WorkspaceState& settings);
// The body of a workspace event: its changed paths lie where settings travel
// member by member, and its payload is valid settings. The caller has checked
// that a payload object is there.
[[nodiscard]] Status check_workspace_event_body(const records::Value& event);

// Identities present, every stored event in a readable format, settings valid.
[[nodiscard]] Status check_workspace_formats(database::Connection& connection, const std::filesystem::path& root);

// Re-files every filed document under the settings' hierarchy and answers
// the moves that undo it: the receipts module's, which builds on the vault.
using DocumentRefiling = std::function<Result<std::vector<database::FileMove>>(
    database::Connection&, const workspace::WorkspaceSettings&)>;

// Stores settings rebuilt from the workspace events in one transaction; when
// their hierarchy differs from the current one, the filed documents move to
// it as well, and a failure of that move or of the commit leaves settings and
// documents as they were.
[[nodiscard]] Status store_replayed_settings(database::Connection& connection, const std::filesystem::path& root,
                                             const workspace::WorkspaceState& replayed);

// Installs the vault's steps into opening and settings changes; `refile`
// serves settings changes made here and those arriving from other devices.
void install_vault_steps(DocumentRefiling refile = {});

}  // namespace moraven::vault
