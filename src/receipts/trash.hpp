#pragma once
// Moving a receipt into the trash from the editor.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/storage.hpp"

namespace moraven::receipts {

// Refuses receipts that payments bind (the payment guard over the stored receipts).
[[nodiscard]] Status ensure_no_payments_before_deletion(database::Connection& connection,
                                                        const std::vector<std::string>& ids);
// Puts the receipt into the trash in the caller's transaction: its deletion
// time and its "delete" event carry the same time text.
[[nodiscard]] Status set_deleted_at(database::Connection& connection, const std::string& id);
// The deletion time of a trashed receipt, none for a live one;
// "core-receipts.receiptGone" when there is no such row.
[[nodiscard]] Result<std::optional<std::string>> trash_state_of(database::Connection& connection,
                                                                std::string_view receipt_id);
// Whether a row of the id exists, in the trash or not.
[[nodiscard]] Result<bool> receipt_exists(database::Connection& connection, std::string_view receipt_id);
// Puts a live receipt that nothing but its row holds (no invoice data, no
// original, no content hash) into the trash, in the caller's transaction;
// any other receipt is left as it is.
[[nodiscard]] Status trash_bare_receipt(database::Connection& connection, const std::string& id);
// Sets the deletion time and appends the "delete" event in one transaction;
// a receipt that is not live is left as it is.
[[nodiscard]] Status trash_receipt(database::Connection& connection, const std::string& id,
                                   const std::optional<std::string>& expected_event_id);
// The body of `delete_receipt`.
[[nodiscard]] Status delete_receipt(storage::Storage& storage, const std::string& id,
                                    const std::optional<std::string>& expected_event_id);

}  // namespace moraven::receipts
