#pragma once
// Taking over the workspace of another vault: the open workspace is saved to
// a safety backup in "Sicherungen" and replaced, in its own folder, by a new
// and empty workspace, which is then bound to the other vault so that the
// other vault's events fill it. The folder "Einkommensteuer" stays as it is.

#include <vector>

#include "backup/restore.hpp"
#include "core/result.hpp"
#include "storage/storage.hpp"
#include "vault/binding.hpp"
#include "vault/reading.hpp"

namespace moraven::backup {

// `entries` are the other vault's entries as read from its folder; `setting`
// is the channel the binding records.
[[nodiscard]] Result<RestoreReply> take_over_foreign_vault(storage::Storage& storage,
                                                           std::vector<vault::VaultEntry> entries,
                                                           const vault::SyncSetting& setting);

}  // namespace moraven::backup
