#pragma once
// Whether the payments that assigned bank lines claim are still backed: a
// line whose claimed entry is gone, was claimed earlier by another line, or
// whose receipt went to the trash shows "open" again, its decision kept.
// Receipts move to and from the trash without telling the bank side, so the
// commands that read line states catch up first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "records/variants.hpp"

namespace moraven::bank_statements {

// The compact JSON array of the ids, as the statements bind them for json_each.
std::string line_ids_json(std::span<const std::string> ids);

// One decision event of a duplicate group.
struct DecisionVersion {
  std::string eventId;
  std::vector<std::string> parents;
  std::uint64_t revision = 0;
  records::Decision decision;
};

// The claim a link keeps: the earliest version in the chain of assigned
// ancestors of the chosen one that already claimed the entry.
std::pair<std::uint64_t, std::string> claim_origin(const std::vector<DecisionVersion>& versions,
                                                   const std::string& chosen_id, const std::string& entry_id);

// Rewrites the links of a group from its chosen version, then re-checks
// every line that claims an entry the group touched.
[[nodiscard]] Status write_group_links(database::Connection& connection, const std::string& head_id,
                                       const std::vector<std::string>& member_ids,
                                       const std::optional<DecisionVersion>& chosen,
                                       const std::vector<DecisionVersion>& versions);

// Re-checks the links of these lines: sets each link's trashed flag from its
// receipt and gives every line the state its decision has when all its links
// are valid, "open" otherwise. Flags and states change together or not at all.
[[nodiscard]] Status update_bank_link_trash_state(database::Connection& connection,
                                                  std::span<const std::string> line_ids);

// Re-checks the lines whose links' trashed flags disagree with their receipts.
[[nodiscard]] Status refresh_trashed_bank_links(database::Connection& connection);

// Re-checks the lines linked to one receipt, after its payments changed.
[[nodiscard]] Status lines_linked_to_receipt(database::Connection& connection, const std::string& receipt_id);

// Whether every (receipt id, entry id) pair is backed: the receipt is not in
// the trash and its single current settlement holds the entry.
[[nodiscard]] Result<bool> parts_still_backed(database::Connection& connection,
                                              std::span<const std::pair<std::string, std::string>> pairs);

}  // namespace moraven::bank_statements
