/*
 * Checks the cent functions against fixed cases, with kMax and kMin marking the ends of the 64-bit
 * range. Rounding stops at those ends, while the checked operations give std::nullopt beyond them.
 * The tables pair an input with its expected result and print the input when a case fails.
 */
#include "records/money.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace moraven::records {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(RoundToCents, rounds_halves_away_from_zero_and_removes_representation_error) {
  struct Case {
    double in;
    std::int64_t out;
  };
  // 28.499999999999996 is a half spoiled by binary representation and must round up; 28.4999 is
  // truly below the half and stays 28.
  const Case cases[] = {
      {28.499999999999996, 29},
      {-28.499999999999996, -29},
      {0.285 * 100, 29},
      {28.4999, 28},
      {2.5, 3},
      {-2.5, -3},
      {0.4, 0},
      {-0.4, 0},
      {0.5, 1},
      {1234.0, 1234},
      {1e14, 100000000000000},
      {123456789012345678.0, 123456789012345680},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {1e300, kMax},
      {-1e300, kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(round_to_cents(c.in), c.out) << c.in;
}

TEST(AllocateCents, shares_add_up_and_the_rest_goes_to_the_largest_weight) {
  struct Case {
    std::int64_t total;
    std::vector<std::int64_t> weights, shares;
  };
  // Weights may have mixed signs: 300, -300 and 100 sum to 100, so 10 cents give 10 * 300 / 100 =
  // 30. When the sum is 0, the first of the equally large weights takes the whole total.
  const Case cases[] = {
      {100, {1, 1, 1}, {34, 33, 33}},
      {-100, {1, 1, 1}, {-34, -33, -33}},
      {500, {0, 0}, {500, 0}},
      {500, {}, {}},
      {10, {300, -300, 100}, {30, -30, 10}},
      {500, {500, -500}, {500, 0}},
      {100, {1, 3}, {25, 75}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allocate_cents_proportionally(c.total, c.weights), c.shares) << c.total;
  }
}

TEST(ProrateCents, consecutive_ranges_add_up_to_the_amount) {
  // The ends are rounded, not the parts: R(3333.33) = 3333 and R(6666.67) = 6667, so the middle
  // range gets 6667 - 3333 = 3334.
  EXPECT_EQ(prorate_cents(10000, 30000, 0, 10000), 3333);
  EXPECT_EQ(prorate_cents(10000, 30000, 10000, 20000), 3334);
  EXPECT_EQ(prorate_cents(10000, 30000, 20000, 30000), 3333);
  EXPECT_EQ(prorate_cents(10000, 0, 0, 10), 0);
  EXPECT_EQ(prorate_cents(kMax, kMax, 0, kMax), kMax);
}

TEST(CheckedCents, overflow_gives_nothing) {
  EXPECT_EQ(add_cents(1, 2), 3);
  EXPECT_EQ(add_cents(kMax, 1), std::nullopt);
  EXPECT_EQ(sub_cents(kMin, 1), std::nullopt);
  EXPECT_EQ(sub_cents(5, 7), -2);
  EXPECT_EQ(mul_cents(kMax / 2 + 1, 2), std::nullopt);
  EXPECT_EQ(mul_cents(-3, 4), -12);
  EXPECT_EQ(neg_cents(kMin), std::nullopt);
  EXPECT_EQ(neg_cents(5), -5);
  // kMax + 1 - 5 would fit, but the running sum already overflows at the second value.
  const std::vector<std::int64_t> fine{1, 2, 3}, over{kMax, 1, -5};
  EXPECT_EQ(sum_cents(fine), 6);
  EXPECT_EQ(sum_cents(over), std::nullopt);
}

}  // namespace
}  // namespace moraven::records
