#pragma once
// Bringing receipts back from the trash: the receipt alone, or the whole
// group an issued-invoice deletion removed, and only when nothing live now
// collides with what comes back.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "receipts/trash.hpp"
#include "storage/storage.hpp"

namespace moraven::trash {

using receipts::trash_state_of;

// Restores the receipt, or its deletion group, in one transaction: every
// member gets its row back and an "upsert" event, or none does.
[[nodiscard]] Status restore_from_trash(database::Connection& connection, const std::string& receipt_id,
                                        const std::optional<std::string>& expected_event_id);

// The body of `restore_receipt`: refuses receipts the trash no longer lists,
// restores, and answers the fresh workspace snapshot.
[[nodiscard]] Result<std::string> restore_receipt(storage::Storage& storage, const std::string& receipt_id,
                                                  const std::optional<std::string>& expected_event_id);

}  // namespace moraven::trash
