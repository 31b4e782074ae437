/*
 * Tells which of the given quotes are billed in full. A first pass picks for each quote the one
 * document whose invoices count, the quote itself or its single confirmation, and a quote without
 * such a document drops out there. The billed quantities of the chosen documents are then read in
 * one call, and a second pass judges each source line by line. The first database read that fails
 * ends the run with its error instead of a partial set.
 */
#include "sales_documents/quote_states.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "sales_documents/billed_quantities.hpp"

namespace moraven::sales_documents {

namespace {

// Lines to bill, some billed, and none with anything open at four decimals;
// billing more than a line offers leaves nothing open either.
bool billed_in_full(const Receipt& source, const BilledLines& billed) {
  const auto lines = source_line_billing(source, billed);
  // A line of quantity 0 has nothing open although nothing was billed, so at least one billed
  // quantity is required besides the closed lines.
  return !lines.empty() &&
         std::ranges::any_of(lines, [](const SourceLineBilling& line) { return line.billed > 0; }) &&
         std::ranges::all_of(lines, [](const SourceLineBilling& line) {
           // For a quantity of 3, 2.99996 billed leaves 0.00004, which rounds to 0 and closes the
           // line, while 2.9999 billed leaves 1 and keeps it open.
           return ten_thousandths(line.quantity - line.billed) <= 0;
         });
}

}  // namespace

Result<std::set<std::string>> quote_status_rows(database::Connection& connection,
                                                std::span<const Receipt> quotes,
                                                const LiveReceiptLoader& live_receipt) {
  std::set<std::string> billed_quotes;
  if (quotes.empty()) return billed_quotes;
  std::vector<std::string> quote_ids;
  for (const Receipt& quote : quotes) quote_ids.push_back(quote.id);
  const auto confirmations = TRY(valid_confirmations_by_quote(connection, quote_ids));
  // Each quote with the document its invoices bill.
  std::vector<std::pair<std::string, Receipt>> sources;
  for (const Receipt& quote : quotes) {
    const auto found = confirmations.find(quote.id);
    if (found == confirmations.end() || found->second.empty()) {
      // Two or more confirmations match neither branch, so such a quote gets no source and the
      // last loop does not see it.
      sources.emplace_back(quote.id, quote);
    } else if (found->second.size() == 1) {
      if (auto confirmation = TRY(live_receipt(connection, found->second.front())))
        sources.emplace_back(quote.id, std::move(*confirmation));
    }
  }
  std::vector<std::string> source_ids;
  for (const auto& [quote_id, source] : sources) source_ids.push_back(source.id);
  const auto billed = TRY(billed_line_quantities(connection, source_ids, ""));
  for (const auto& [quote_id, source] : sources) {
    const auto found = billed.find(source.id);
    // The quote's id goes into the set even when the source is its confirmation, because callers
    // look quotes up by their own id.
    if (found != billed.end() && billed_in_full(source, found->second)) billed_quotes.insert(quote_id);
  }
  return billed_quotes;
}

}  // namespace moraven::sales_documents
