#pragma once
// The SQL filter of a receipt list request: a WHERE text built clause by
// clause with its positional parameters. Every list of receipts and every
// selection by a list request (exports, the delivery history) goes through
// it, so the same request always selects the same receipts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/listing.hpp"

namespace moraven::listing {

struct ReceiptFilter {
  std::string where;  // the clauses joined with " AND "
  database::SqlValues parameters;
};

// The clause of the request's document type; quotes, order confirmations and
// delivery notes are listed only when asked for by name.
[[nodiscard]] Result<std::string> document_type_filter_sql(const records::ReceiptPageRequest& request);

// What the year, month and currency lists run over: live receipts that are
// no drafts, of the requested document type or only issued invoices.
[[nodiscard]] Result<std::vector<std::string>> base_clauses(const records::ReceiptPageRequest& request);

// The clauses of `yearFrom` and `yearTo` (checked with the request).
void add_year_range_clauses(std::vector<std::string>& clauses, database::SqlValues& parameters,
                            const records::ReceiptPageRequest& request);

// The clauses joined with " AND ".
std::string join_clauses(const std::vector<std::string>& clauses);

// The whole filter; the first value the listing cannot answer is refused with
// its message (the checks of the request, the page size aside).
[[nodiscard]] Result<ReceiptFilter> receipt_filter_sql(const records::ReceiptPageRequest& request);

}  // namespace moraven::listing
