/*
 * Tests the head count on small hand-written graphs and the listing built on it. group_of flattens
 * pairs of an event id and its parents into one group; the first test feeds such groups to
 * has_several_mismatches, the second puts them in a map and compares the set that comes out.
 */
#include "vault/several_heads.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace moraven::vault {
namespace {

// A receipt's group from (event id, parent ids) pairs, as the listing reads them.
ReceiptEventGroup group_of(std::initializer_list<std::pair<std::string, std::vector<std::string>>> events) {
  ReceiptEventGroup group;
  for (const auto& [id, parents] : events) {
    group.eventIds.push_back(id);
    group.parentIds.insert(parents.begin(), parents.end());
  }
  return group;
}

TEST(SeveralHeads, only_a_graph_with_two_open_ends_counts) {
  struct Case {
    const char* what;
    ReceiptEventGroup group;
    bool several;
  };
  // The fork leaves b and c unnamed, 2 heads; adding d after both closes it to 1. B and b are
  // different ids, so naming b as a parent closes neither a nor B.
  const Case cases[] = {
      {"one event", group_of({{"a", {}}}), false},
      {"a chain", group_of({{"a", {}}, {"b", {"a"}}, {"c", {"b"}}}), false},
      {"a fork", group_of({{"a", {}}, {"b", {"a"}}, {"c", {"a"}}}), true},
      {"two roots", group_of({{"a", {}}, {"b", {}}}), true},
      {"a closed fork", group_of({{"a", {}}, {"b", {"a"}}, {"c", {"a"}}, {"d", {"b", "c"}}}), false},
      {"ids differ in case", group_of({{"a", {}}, {"B", {"b"}}}), true},
      {"a cycle", group_of({{"a", {"b"}}, {"b", {"a"}}}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_several_mismatches(c.group), c.several) << c.what;
}

TEST(SeveralHeads, receipts_come_out_once_in_byte_order) {
  EXPECT_TRUE(receipts_with_several_heads({}).empty());
  std::map<std::string, ReceiptEventGroup> groups;
  groups["r-b"] = group_of({{"x", {}}, {"y", {}}});
  groups["r-a"] = group_of({{"p", {}}, {"q", {"p"}}, {"s", {"p"}}});
  // Uppercase R sorts before lowercase r in byte order, so R-c comes first although it was added
  // third.
  groups["R-c"] = group_of({{"m", {}}, {"n", {}}});
  groups["r-single"] = group_of({{"z", {}}});
  EXPECT_EQ(receipts_with_several_heads(groups), (std::set<std::string>{"R-c", "r-a", "r-b"}));
}

}  // namespace
}  // namespace moraven::vault
