#pragma once
// The cheap first look of the conflict listing: which receipts' stored event
// graphs end in more than one head, judged from the event ids and parent ids
// alone, before any event is loaded.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace moraven::vault {

// The stored events of one receipt: their ids in reading order and every id
// that one of them names as a parent.
struct ReceiptEventGroup {
  std::vector<std::string> eventIds;
  std::set<std::string> parentIds;
};

// Two or more of the group's events are named by no event of the group.
bool has_several_mismatches(const ReceiptEventGroup& group);

// The receipts whose group has several heads, in ascending order of their ids.
std::set<std::string> receipts_with_several_heads(const std::map<std::string, ReceiptEventGroup>& groups);

}  // namespace moraven::vault
