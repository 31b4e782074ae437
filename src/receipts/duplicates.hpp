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

// Letters and digits only, each in its full lower-case form.
std::string comparison_key(std::string_view text);

[[nodiscard]] Result<bool> find_duplicate_receipts(database::Connection& connection, const Receipt& receipt,
                                                   bool only_with_content);
// "core-receipts.possibleDuplicate" for a possible duplicate.
[[nodiscard]] Status check_possible_duplicate(database::Connection& connection, const Receipt& receipt);
[[nodiscard]] Result<std::optional<std::string>> suggest_purpose(database::Connection& connection,
                                                                 const Receipt& receipt);

}  // namespace moraven::receipts
