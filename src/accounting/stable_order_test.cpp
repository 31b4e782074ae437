/*
 * Checks the helper against expected orders and against std::ranges::stable_sort, from an empty
 * list to lists with repeated keys.
 */
#include "accounting/stable_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace moraven::accounting {
namespace {

using Item = std::pair<int, std::string>;

bool by_key(const Item& a, const Item& b) { return a.first < b.first; }

TEST(StablySorted, orders_by_the_key_and_keeps_equal_items_as_they_came) {
  const std::vector<std::pair<std::vector<Item>, std::vector<Item>>> cases = {
      {{}, {}},
      {{{1, "a"}}, {{1, "a"}}},
      {{{2, "a"}, {1, "b"}, {2, "c"}, {1, "d"}}, {{1, "b"}, {1, "d"}, {2, "a"}, {2, "c"}}},
      {{{3, "a"}, {3, "b"}, {3, "c"}}, {{3, "a"}, {3, "b"}, {3, "c"}}},
  };
  for (const auto& [items, expected] : cases) {
    std::vector<Item> sorted = items;
    std::ranges::stable_sort(sorted, by_key);
    // The library sort must give the expected order too, so a wrong table entry shows up here and
    // not as a failure of the helper alone.
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(stably_sorted(items, by_key), expected);
  }
}

}  // namespace
}  // namespace moraven::accounting
