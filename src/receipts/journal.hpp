#pragma once
// The receipt journal as saving needs it: the version check against the
// stored row and the "upsert" event that every stored change appends to the
// vault outbox.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"

namespace moraven::receipts {

using records::Receipt;

// The copy of a receipt the journal carries: no version, no local paths.
Receipt receipt_event_payload(const Receipt& receipt);

// Refuses with "core-receipts.changedMeanwhile" unless the row's current
// event id is the expected one (none equals only none).
[[nodiscard]] Status ensure_receipt_unchanged(database::Connection& connection, std::string_view receipt_id,
                                              const std::optional<std::string>& expected_event_id);

// Appends the receipt's "upsert" event in the caller's transaction and makes
// it the row's current event; the new event id.
[[nodiscard]] Result<std::string> append_receipt_upsert_event(database::Connection& connection,
                                                              const Receipt& receipt,
                                                              const std::optional<std::string>& content_hash);

// The receipt's "delete" event (it went to the trash at `occurred_at`), in
// the caller's transaction.
[[nodiscard]] Result<std::string> append_receipt_delete_event(database::Connection& connection,
                                                              const std::string& receipt_id,
                                                              const std::string& occurred_at);
// The "delete" event of one member of an issued-invoice deletion: the group
// record and the deletion time that all members share.
[[nodiscard]] Result<std::string> append_receipt_delete_event(database::Connection& connection,
                                                              const std::string& receipt_id,
                                                              const std::string& occurred_at,
                                                              const records::InvoiceDeletion& deletion);

}  // namespace moraven::receipts
