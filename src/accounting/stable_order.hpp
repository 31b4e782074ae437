#pragma once
// A stable sort for large records: the places are sorted, then each record
// moves once to its own place.

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace moraven::accounting {

// The items in the order `less` gives them, equal items in the order they came.
template <class T, class Less>
std::vector<T> stably_sorted(std::vector<T> items, Less less) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return less(items[a], items[b]); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::size_t place : order) sorted.push_back(std::move(items[place]));
  return sorted;
}

}  // namespace moraven::accounting
