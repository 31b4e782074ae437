#pragma once
// One pass between the workspace's vault and the vault objects at a
// provider: the index is brought up to date from a full listing or the
// change feed, new and changed objects are downloaded and applied batch by
// batch, redundant and purged objects are deleted at the provider, and every
// local entry the provider lacks is uploaded.

#include <optional>

#include "cloud/transfers.hpp"
#include "core/result.hpp"
#include "vault/folder_vault.hpp"

namespace moraven::cloud {

// None when `existing` asked for a vault and the provider holds none.
[[nodiscard]] Result<std::optional<vault::SyncPassResult>> run_cloud_sync(const RunContext& context, bool existing);

// Downloads the objects in batches and applies each; the events applied.
[[nodiscard]] Result<std::uint64_t> cloud_sync_step(const RunContext& context, const std::vector<CloudObject>& objects,
                                                    std::vector<vault::EntryProblem>& problems);

// Replaces a stored cursor by the bare WebDAV marker, so that the next pass
// compares a whole listing with the index.
[[nodiscard]] Status invalidate_provider_cursor(storage::Storage& storage, CloudProvider provider);

}  // namespace moraven::cloud
