#pragma once
// Receipts whose event graph ends in heads of different content: the row
// shows one of them until the user chooses, and the choice becomes one new
// event that names every head as its parent.

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/json_value.hpp"

namespace moraven::vault {

struct ConflictVersion {
  std::string eventId;
  std::string occurredAt;
  std::string kind;
  records::Value receipt;  // null for a deletion
};

struct ReceiptConflict {
  std::string receiptId;
  bool invoiceGroup = false;
  std::vector<ConflictVersion> versions;  // by event id
};

// The ids of the receipt's heads, in the order the events were read, when
// there are two or more and all hold the same content (two devices made the
// same change); none otherwise. The next local change names them all as
// parents, which joins the branches.
[[nodiscard]] Result<std::vector<std::string>> identical_receipt_heads(database::Connection& connection,
                                                                       std::string_view receipt_id);

[[nodiscard]] Result<std::vector<ReceiptConflict>> list_receipt_conflicts(database::Connection& connection);
// The same among the given receipts.
[[nodiscard]] Result<std::vector<ReceiptConflict>> list_receipt_conflicts_of(database::Connection& connection,
                                                                             std::span<const std::string> receipt_ids);
// Whether the receipt has an open conflict.
[[nodiscard]] Result<bool> receipt_in_conflict(database::Connection& connection, std::string_view receipt_id);
// The ids of the receipts whose versions are in an unresolved conflict.
[[nodiscard]] Result<std::set<std::string>> conflicted_receipt_ids(database::Connection& connection);

// The body of `resolve_sync_conflict`; runs in its own transaction.
[[nodiscard]] Status resolve_receipt_conflict(database::Connection& connection, const std::filesystem::path& root,
                                              const std::string& receipt_id, const std::string& event_id,
                                              const std::vector<std::string>& expected_event_ids);

// A new local receipt event after the given parents, carrying the chosen
// event's content. Re-applying the receipt then points its row at it.
[[nodiscard]] Status append_resolution_event(database::Connection& connection, const records::Value& chosen,
                                             const std::vector<std::string>& parents);

}  // namespace moraven::vault
