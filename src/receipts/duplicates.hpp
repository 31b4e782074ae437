#pragma once
// Whether a receipt looks like one already in the books, and a purpose taken
// from earlier receipts of the same partner.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"

namespace moraven::receipts {

using records::Receipt;

// The rows that may be duplicates of a receipt: same kind, date, currency and
// amount in cents, live, and with an original when ?6 is 1. The database
// keeps an index on the date and this very amount expression for it.
inline constexpr std::string_view kDuplicateCandidatesQuery =
    "SELECT vendor, invoice_number FROM receipts\n"
    "             WHERE id <> ?1 AND kind = ?2 AND invoice_date = ?3 AND currency = ?4\n"
    "               AND ROUND(gross_amount * 100) = ?5 AND deleted_at IS NULL\n"
    "               AND (?6 = 0 OR content_hash IS NOT NULL)";

// Letters and digits only, each in its full lower-case form.
std::string comparison_key(std::string_view text);

[[nodiscard]] Result<bool> find_duplicate_receipts(database::Connection& connection, const Receipt& receipt,
                                                   bool only_with_content);
// "core-receipts.possibleDuplicate" for a possible duplicate.
[[nodiscard]] Status check_possible_duplicate(database::Connection& connection, const Receipt& receipt);
[[nodiscard]] Result<std::optional<std::string>> suggest_purpose(database::Connection& connection,
                                                                 const Receipt& receipt);

}  // namespace moraven::receipts
