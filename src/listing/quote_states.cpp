/*
 * Collects the issued quotes among the rows, fetches their follow-up numbers and billing state
 * with one call each, and writes the answers back by receipt id. A failed read returns its error
 * before any row is changed.
 */
#include "listing/quote_states.hpp"

#include <string>
#include <vector>

#include "receipts/rows.hpp"
#include "sales_documents/follow_ups.hpp"
#include "sales_documents/quote_states.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::listing {

Status fill_quote_states(database::Connection& connection, std::span<records::ReceiptListRow> rows) {
  std::vector<records::Receipt> quotes;
  std::vector<std::string> ids;
  for (const records::ReceiptListRow& row : rows) {
    if (!tax::is_quote(row) || !tax::has_stored_document(row)) continue;
    quotes.push_back(row);
    ids.push_back(row.id);
  }
  // Without quotes there is nothing to ask, and the rows stay as they were.
  if (quotes.empty()) return {};
  const auto numbers = TRY(sales_documents::latest_follow_up_numbers(connection, ids, ""));
  const auto billed = TRY(sales_documents::quote_status_rows(connection, quotes, receipts::fetch_live_receipt));
  for (records::ReceiptListRow& row : rows) {
    if (const auto found = numbers.find(row.id); found != numbers.end()) row.replacedBy = found->second;
    // Assigned on each row, so an earlier value is overwritten; `replacedBy` changes only when a
    // number was found.
    row.billed = billed.contains(row.id);
  }
  return {};
}

}  // namespace moraven::listing
