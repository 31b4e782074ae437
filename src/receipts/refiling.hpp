#pragma once
// Moving every filed copy under "Belege" to where a changed filing layout
// wants it, inside the caller's transaction.

#include <vector>

#include "core/result.hpp"
#include "database/query.hpp"
#include "database/sqlite.hpp"
#include "workspace/settings.hpp"

namespace moraven::receipts {

// Re-files the filed copy of every live receipt under the settings' hierarchy
// and stores the new filed paths. Answers the moves that undo the pass, in
// the order made; the caller undoes them, last first, when its commit fails.
// A failure undoes the moves made so far and is answered; the caller's
// transaction then rolls the path updates back.
[[nodiscard]] Result<std::vector<database::FileMove>> refile_receipt_documents(
    database::Connection& connection, const workspace::WorkspaceSettings& settings);

}  // namespace moraven::receipts
