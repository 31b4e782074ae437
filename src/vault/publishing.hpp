#pragma once
// The writing side of the vault: which vault paths this workspace accounts
// for, the exact bytes of each, and marking published events as exported.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"
#include "vault/binding.hpp"

namespace moraven::vault {

// "vault.json", "manifest.json", the compatibility file, then every event and
// original of the workspace.
[[nodiscard]] Result<std::vector<std::string>> list_workspace_vault_paths(database::Connection& connection,
                                                                          const std::filesystem::path& root);

// The bytes this device writes as the object at `path`.
[[nodiscard]] Result<std::string> read_local_vault_entry(database::Connection& connection,
                                                         const std::filesystem::path& root, const std::string& path);

// `read_local_vault_entry` under the workspace read guard, for the open workspace.
[[nodiscard]] Result<std::string> vault_object_bytes(storage::Storage& storage, const std::string& path);

// The vault paths of originals the workspace has lost: live receipts whose
// file is gone, and referenced documents (logos, protocols, assessments)
// found neither in the synced originals folder nor as another receipt's file.
[[nodiscard]] Result<std::set<std::string>> list_original_objects(database::Connection& connection,
                                                                  const std::filesystem::path& root);
[[nodiscard]] Result<std::set<std::string>> list_original_objects(storage::Storage& storage);

// Cuts the entries to read into batches one verification takes: ordered by
// reading rank ("vault.json", "manifest.json", compatibility files, then
// events and originals as given), at most 100,000 entries and 512 MiB of
// listed sizes each; a larger entry travels alone. Answers indexes into the
// input, or the first path that is no vault path.
struct BatchItem {
  std::string path;
  std::uint64_t size = 0;
};
[[nodiscard]] Result<std::vector<std::vector<std::size_t>>> batch_vault_entries(const std::vector<BatchItem>& items);

// Nothing when equal, or for a JSON entry when only the order of its keys
// differs; the divergence message otherwise.
[[nodiscard]] Status check_entry_unchanged(const std::string& path, std::string_view local, std::string_view found);

// Marks the waiting events of the published paths and stores the time of the
// pass, the binding and, when given, the channel (a folder location or a
// cloud provider).
[[nodiscard]] Status mark_events_exported(storage::Storage& storage, database::Connection& connection,
                                          const std::vector<std::string>& published_paths,
                                          const std::optional<SyncSetting>& sync_channel);

// --- What the workspace dropped: originals of expired trash and the events
// of purged partners, which a pass neither fetches back nor keeps in the vault.

// When a trashed receipt leaves the trash (milliseconds since 1970, UTC),
// from its id and its deletion time: the trash's rule with the workspace's
// retention and the receipts it keeps longer.
using TrashExpiry = std::function<Result<std::int64_t>(const std::string& receipt_id, const std::string& deleted_at)>;

struct LocalVaultExclusions {
  std::set<std::string> local_paths;              // the vault paths the workspace holds
  std::set<std::string> dropped_original_hashes;  // expired trash that nothing protects
  std::vector<std::string> purged_master_event_ids;
};

[[nodiscard]] Result<LocalVaultExclusions> local_vault_exclusions(database::Connection& connection,
                                                                  const std::vector<std::string>& local_paths,
                                                                  const std::vector<std::string>& remote_paths,
                                                                  const TrashExpiry& expiry);


// A trashed receipt must stay while it, or another member of a deletion group
// its heads carry, is in a conflict: then the content hashes of all their
// versions, which nothing may remove; nothing when none of them is.
[[nodiscard]] Result<std::optional<std::set<std::string>>> conflict_protected_hashes(
    database::Connection& connection, const std::string& receipt_id, const std::set<std::string>& conflicted);

// The trash's part in a pass, installed at start-up by the trash module,
// which builds on the vault. Without it nothing is purged and every trashed
// receipt counts as still in the trash.
struct TrashSteps {
  // Purges the expired trash of the open workspace; takes its locks itself.
  std::function<Status(storage::Storage&)> purge;
  // The expiry rule; the caller holds the workspace read lock and the connection.
  std::function<Result<TrashExpiry>(storage::Storage&, database::Connection&, std::uint16_t retention_days)> expiry;
};
void set_trash_steps(TrashSteps steps);

// Before a pass lists the local entries: the open workspace's expired trash goes.
[[nodiscard]] Status purge_local_trash(storage::Storage& storage);

// The exclusions of a pass, with the workspace's trash retention. A present
// path this process removed once counts among the local paths, so it is not
// removed again when the synchronising tool brings it back; the paths about
// to be removed join that set.
[[nodiscard]] Result<LocalVaultExclusions> purged_vault_paths(storage::Storage& storage,
                                                              const std::vector<std::string>& local_paths,
                                                              const std::vector<std::string>& present_paths);

// An original whose hash was dropped, or a purged master event, that the
// workspace does not hold itself.
bool is_purged_vault_path(const LocalVaultExclusions& exclusions, const std::string& path);

// Removes the purged files from the folders "objects" and "master" of a vault
// folder; the number removed.
[[nodiscard]] Result<std::uint64_t> remove_purged_vault_files(const std::filesystem::path& folder,
                                                              const LocalVaultExclusions& exclusions);

}  // namespace moraven::vault
