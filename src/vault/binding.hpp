#pragma once
// How entries read from a vault reach the open workspace. They are verified
// before any lock is taken and merged under the exclusive workspace lock;
// binding a workspace to a vault does the same and then records the channel
// through which the vault is reached. The directory vault, the take-over of
// another vault's workspace and cloud sync all go through these two.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"
#include "vault/apply.hpp"
#include "vault/reading.hpp"

namespace moraven::vault {

// The channel to record: a cloud provider's code ("dropbox", "googleDrive",
// "webdav", "icloudDrive") or the directory vault's location.
struct SyncSetting {
  enum class Channel { provider, location };
  Channel channel = Channel::provider;
  std::string value;

  static SyncSetting provider(std::string code) { return {Channel::provider, std::move(code)}; }
  static SyncSetting location(std::string text) { return {Channel::location, std::move(text)}; }
};

// Writes the channel's key and removes the other one, on the caller's
// connection and inside its transaction when one is open.
[[nodiscard]] Status set_sync_location(database::Connection& connection, const SyncSetting& setting);

// Whether the workspace syncs its vault (a provider or a folder); a read
// error counts as none.
[[nodiscard]] bool sync_configured(storage::Storage& storage);

// Forgets the remembered directory-vault location, so the next pass lists everything.
void forget_vault_location(storage::Storage& storage);

struct VaultMerge {
  MergeCount count;
  // Entries set aside, each with its message; the others were merged.
  std::vector<EntryProblem> problems;
  // The entries read and merged.
  std::vector<std::string> applied_paths;
};

// Verifies the entries, then merges them while holding the workspace lock
// exclusively. An entry that cannot be taken over is set aside and the rest
// still arrive. A vault of a newer program is reported as
// "core-storage.newerVaultFormat"; the update flag is raised only while a
// sync channel is configured.
[[nodiscard]] Result<VaultMerge> refresh_vault_binding(storage::Storage& storage, std::vector<VaultEntry> entries);

// Merges the entries, then marks the workspace bound and records the
// channel; answers the workspace snapshot. A merge that set an entry aside
// binds nothing and answers that entry's message. Nothing done before a
// failing step is undone.
[[nodiscard]] Result<std::string> bind_vault(storage::Storage& storage, std::vector<VaultEntry> entries,
                                             const SyncSetting& setting);

}  // namespace moraven::vault
