#pragma once
// A receipt as one row of the table `receipts`: the one writer of a row and
// the loaders every part of the program reads receipts through.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"

namespace moraven::receipts {

using records::Receipt;

// The select of the 42 receipt columns, in the order the row reader expects.
extern const std::string_view kReceiptColumns;
// Not in the trash and, for a cancellation, its cancelled receipt still there.
extern const std::string_view kLiveReceiptCondition;
// The database form of an invoice draft.
extern const std::string_view kInvoiceDraftCondition;
// Not a quote, an order confirmation or a delivery note.
extern const std::string_view kNoQuoteCondition;

// Inserts or updates the row of the receipt's id; runs in the caller's
// transaction. An update keeps created_at, keeps the stored content hash when
// none is given, leaves current_event_id alone and clears deleted_at.
[[nodiscard]] Status write_receipt_row(database::Connection& connection, const Receipt& receipt,
                                       const std::optional<std::string>& content_hash);

[[nodiscard]] Result<Receipt> receipt_from_row(const database::Statement& row);

// Any state, trashed ones included.
[[nodiscard]] Result<std::optional<Receipt>> load_receipt_by_id(database::Connection& connection,
                                                                std::string_view id);
[[nodiscard]] Result<std::optional<Receipt>> fetch_live_receipt(database::Connection& connection,
                                                                std::string_view id);
// Newest invoice date first, then newest creation time, then by id.
[[nodiscard]] Result<std::vector<Receipt>> list_live_receipts(database::Connection& connection);
// The live receipts among `ids`, in the order of `list_live_receipts`.
[[nodiscard]] Result<std::vector<Receipt>> list_live_receipts_of(database::Connection& connection,
                                                                 std::span<const std::string> ids);
// The same without the inline logo of issued documents and without the
// extracted texts that listings never show.
[[nodiscard]] Result<std::vector<Receipt>> list_live_receipts_lean(database::Connection& connection);
[[nodiscard]] Result<std::int64_t> count_booked_receipts(database::Connection& connection);
[[nodiscard]] Result<std::optional<std::string>> receipt_content_hash(database::Connection& connection,
                                                                      std::string_view id);
// Ids of the invoices an issued, not deleted cancellation cancels.
[[nodiscard]] Result<std::vector<std::string>> cancelled_invoice_ids(database::Connection& connection);

// Rows of the receipt columns with a filter ("WHERE ..." and what follows).
[[nodiscard]] Result<std::vector<Receipt>> load_receipt_rows(database::Connection& connection,
                                                             std::string_view filter,
                                                             const database::SqlValues& values);

}  // namespace moraven::receipts
