/*
 * Picks out receipts with two or more heads by counting the event ids that parentIds lacks.
 */
#include "vault/several_heads.hpp"

#include <algorithm>

namespace moraven::vault {

bool has_several_mismatches(const ReceiptEventGroup& group) {
  // A closed cycle has no head, so it counts 0 and is not several.
  const auto heads = std::ranges::count_if(
      group.eventIds, [&](const std::string& id) { return !group.parentIds.contains(id); });
  return heads >= 2;
}

std::set<std::string> receipts_with_several_heads(const std::map<std::string, ReceiptEventGroup>& groups) {
  std::set<std::string> ids;
  for (const auto& [receipt_id, group] : groups)
    if (has_several_mismatches(group)) ids.insert(receipt_id);
  return ids;
}

}  // namespace moraven::vault
