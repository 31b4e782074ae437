#pragma once
// The two facts of an issued quote's state that need the database: the
// number of the issued newer version that replaces it, and whether its
// billing source is billed in full.

#include <span>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/listing.hpp"

namespace moraven::listing {

// Sets `replacedBy` and `billed` on the issued quotes among the rows.
[[nodiscard]] Status fill_quote_states(database::Connection& connection,
                                       std::span<records::ReceiptListRow> rows);

}  // namespace moraven::listing
