/*
 * Runs run_in_order on work that counts itself: once for the limit and the order of results, once
 * for stopping at a failure.
 */
#include "cloud/bounded.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace moraven::cloud {
namespace {

TEST(Transfers, never_more_than_the_limit_run_and_results_come_in_order) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<std::size_t> taken;
  const auto work = [&](std::size_t i) -> Result<std::size_t> {
    const int now = ++running;
    // A failed exchange reloads seen, so the loop ends once most is at least now.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Piece 0 sleeps longer than 1 and 2, so later pieces can finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 20 : 2));
    --running;
    return i;
  };
  ASSERT_TRUE((run_in_order<std::size_t>(20, 4, work, [&](std::size_t i, std::size_t value) -> Status {
    EXPECT_EQ(i, value);
    taken.push_back(value);
    return {};
  })));
  EXPECT_LE(most.load(), 4);
  ASSERT_EQ(taken.size(), 20u);
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], i);
}

TEST(Transfers, the_first_failure_stops_what_has_not_started) {
  std::atomic<int> started{0};
  const auto work = [&](std::size_t i) -> Result<int> {
    ++started;
    if (i == 2) return fail("the third failed");
    return 0;
  };
  const auto status = run_in_order<int>(10, 2, work, [](std::size_t, int) -> Status { return {}; });
  EXPECT_EQ(status.error(), "the third failed");
  // With limit 2, pieces 0 and 1 start, then 2, then 3; the failure of 2 is read before 4 could
  // start.
  EXPECT_LE(started.load(), 4);
}

}  // namespace
}  // namespace moraven::cloud
