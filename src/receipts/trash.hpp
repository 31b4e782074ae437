#pragma once
// Moving a receipt into the trash from the editor.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

// Refuses receipts that payments bind (the payment guard over the stored receipts).
[[nodiscard]] Status ensure_no_payments_before_deletion(database::Connection& connection,
                                                        const std::vector<std::string>& ids);
// Sets the deletion time and appends the "delete" event in one transaction;
// a receipt that is not live is left as it is.
[[nodiscard]] Status trash_receipt(database::Connection& connection, const std::string& id,
                                   const std::optional<std::string>& expected_event_id);
// The body of `delete_receipt`.
[[nodiscard]] Status delete_receipt(storage::Storage& storage, const std::string& id,
                                    const std::optional<std::string>& expected_event_id);

}  // namespace moraven::receipts
