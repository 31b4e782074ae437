#pragma once
// Whether the payments that assigned bank lines claim are still backed: a
// line whose claimed entry is gone, was claimed earlier by another line, or
// whose receipt went to the trash shows "open" again, its decision kept.
// Receipts move to and from the trash without telling the bank side, so the
// commands that read line states catch up first.

#include <span>
#include <string>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::bank_statements {

// The compact JSON array of the ids, as the statements bind them for json_each.
std::string line_ids_json(std::span<const std::string> ids);

// Re-checks the links of these lines: sets each link's trashed flag from its
// receipt and gives every line the state its decision has when all its links
// are valid, "open" otherwise.
[[nodiscard]] Status update_bank_link_trash_state(database::Connection& connection,
                                                  std::span<const std::string> line_ids);

// Re-checks the lines whose links' trashed flags disagree with their
// receipts. Runs statement by statement, without a transaction of its own.
[[nodiscard]] Status refresh_trashed_bank_links(database::Connection& connection);

}  // namespace moraven::bank_statements
