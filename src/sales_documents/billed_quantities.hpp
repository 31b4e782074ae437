#pragma once
// How much of each line of a quote or an order confirmation the invoices
// made from it already bill. An invoice counts when it is issued, follows the
// source directly and no issued cancellation cancels it; credit notes,
// drafts and delivery notes never count.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "sales_documents/quantities.hpp"

namespace moraven::sales_documents {

// Line id to the summed quantity the billing invoices give it, exactly.
using BilledLines = std::map<std::string, Millionths>;

// Source id to its billed lines. A source that a billing invoice follows has
// an entry even when none of the invoice's lines carries an id. The excluded
// invoice ("" for none) is left out, so that an invoice being issued again
// does not count against itself.
[[nodiscard]] Result<std::map<std::string, BilledLines>> billed_line_quantities(
    database::Connection& connection, std::span<const std::string> source_ids,
    std::string_view excluded_invoice_id);
// What `billed` holds for the line id; 0 when nothing bills it.
[[nodiscard]] Millionths billed_of(const BilledLines& billed, std::string_view id);
// The same for one source; empty when nothing bills it.
[[nodiscard]] Result<BilledLines> billed_lines_of(database::Connection& connection,
                                                  const std::string& source_id,
                                                  std::string_view excluded_invoice_id);


// One line of a billing source with a text id: its quantity and what the
// billing invoices bill of it.
struct SourceLineBilling {
  std::string id;
  Millionths quantity = 0;
  Millionths billed = 0;
};
// The source's lines with a text id, in order.
std::vector<SourceLineBilling> source_line_billing(const records::Receipt& source, const BilledLines& billed);

}  // namespace moraven::sales_documents
