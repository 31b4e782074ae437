#pragma once
// The trash: how long a deleted receipt stays restorable, which receipts the
// bookkeeping keeps there longer, and the list of what is in it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/listing.hpp"
#include "storage/storage.hpp"

namespace moraven::trash {

// Trashed receipts kept past the retention: receipt id to the instant until
// which they stay.
using RetentionHolds = std::map<std::string, SystemTime>;

// deleted_at plus the retention in days, or the later hold of the receipt;
// "core-receipts.trashTimeInvalid" for a deletion time that is not RFC 3339.
[[nodiscard]] Result<SystemTime> trash_expiry(std::string_view receipt_id, std::string_view deleted_at,
                                              std::uint16_t retention_days, const RetentionHolds& holds);

// Filed receipts and receipts with payments, all without invoice data, stay
// in the trash until 1 January of their invoice year plus 9, unless a live
// receipt with a document duplicates them.
[[nodiscard]] Result<RetentionHolds> list_retention_holds(database::Connection& connection);
// The same, kept in the workspace's read cache until the database changes.
[[nodiscard]] Result<std::shared_ptr<const RetentionHolds>> cached_retention_holds(storage::Storage& storage,
                                                                                   database::Connection& connection);

// What the trash shows, newest deletion first: receipts not yet expired whose
// document has not been purged.
[[nodiscard]] Result<std::vector<records::TrashEntry>> list_trash(database::Connection& connection,
                                                                  std::uint16_t retention_days,
                                                                  const RetentionHolds& holds,
                                                                  const Clock& clock = Clock::system());

}  // namespace moraven::trash
