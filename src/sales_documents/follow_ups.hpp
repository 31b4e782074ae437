#pragma once
// The lookups that find the follow-up documents of a quote or an order
// confirmation: newer versions, valid order confirmations, delivery notes,
// and the document a quote's invoices are made from. Nothing here writes.
//
// Id lists are bound as one JSON array text; an excluded id of "" excludes
// nothing.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"

namespace moraven::sales_documents {

using records::Receipt;

// The live receipt of an id: not in the trash and, for a cancellation, the
// receipt it cancels still live; none otherwise. Receipt rows belong to the
// receipts module, which is built on this one, so callers hand in its loader
// (`receipts::fetch_live_receipt`).
using LiveReceiptLoader =
    std::function<Result<std::optional<Receipt>>(database::Connection&, std::string_view)>;

// (reference, column) pairs of the rows not in the trash that meet the
// condition and follow one of the ids. `column` and `condition` are fixed
// SQL texts of this module, never outside input.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> follow_up_rows(
    database::Connection& connection, std::string_view column, std::string_view condition,
    std::span<const std::string> ids, std::string_view excluded_id);

// Quote id to the highest number of the issued quotes that replace it; only
// quotes that have such a newer version get an entry.
[[nodiscard]] Result<std::map<std::string, std::string>> latest_follow_up_numbers(
    database::Connection& connection, std::span<const std::string> ids, std::string_view excluded_id);
[[nodiscard]] Result<std::optional<std::string>> latest_replacement_number(database::Connection& connection,
                                                                           const std::string& quote_id,
                                                                           std::string_view excluded_id);

// Quote id to the ids of its valid (not cancelled) order confirmations, in row order.
[[nodiscard]] Result<std::map<std::string, std::vector<std::string>>> valid_confirmations_by_quote(
    database::Connection& connection, std::span<const std::string> quote_ids);
[[nodiscard]] Result<std::vector<std::string>> valid_confirmation_ids(database::Connection& connection,
                                                                      const std::string& quote_id);
// The quote's one valid order confirmation, none, or
// "core-receipts.quoteSeveralConfirmations".
[[nodiscard]] Result<std::optional<Receipt>> valid_confirmation_of(database::Connection& connection,
                                                                   const std::string& quote_id,
                                                                   const LiveReceiptLoader& live_receipt);

// A delivery note not in the trash follows the document.
[[nodiscard]] Result<bool> delivery_note_exists(database::Connection& connection,
                                                const std::string& document_id);

// What invoices and delivery notes of an issued, accepted quote are made
// from: its valid order confirmation, else the quote itself.
[[nodiscard]] Result<Receipt> billing_source_of(database::Connection& connection, const std::string& quote_id,
                                                const LiveReceiptLoader& live_receipt);

}  // namespace moraven::sales_documents
