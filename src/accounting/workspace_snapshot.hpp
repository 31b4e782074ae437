#pragma once
// The workspace snapshot: the one record the interface renders after a
// change — settings, receipt and draft counts, the trash (purged of what has
// expired first), partners and services, the state of the files and of the
// vault, the accounting profile's dated settings, the fiscal years and the
// two accounting hints (DATEV settings missing, EÜR lines left open).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json_value.hpp"
#include "records/workspace.hpp"
#include "settlements/state.hpp"
#include "storage/storage.hpp"

namespace moraven::accounting {

// The snapshot carries the published settlement state of the live receipts.
using SnapshotPayments = settlements::ReceiptSettlements;

using WorkspaceSnapshot = records::WorkspaceSnapshotOf<SnapshotPayments>;

[[nodiscard]] Result<SnapshotPayments> snapshot_payments(storage::Storage& storage, database::Connection& connection);

// The caller holds the workspace lock (shared or exclusive); the connection
// is taken here and held until the record is complete.
[[nodiscard]] Result<WorkspaceSnapshot> load_workspace_snapshot(storage::Storage& storage,
                                                                const std::filesystem::path& root,
                                                                const Clock& clock = Clock::system());

// The same as the JSON text the workspace commands answer. Its payments are
// written from the shared settlement state, and only what changed since the
// last snapshot is written again.
[[nodiscard]] Result<std::string> workspace_snapshot_json(storage::Storage& storage,
                                                          const std::filesystem::path& root,
                                                          const Clock& clock = Clock::system());

// Makes the workspace commands answer this snapshot.
void install_workspace_snapshot();

}  // namespace moraven::accounting

