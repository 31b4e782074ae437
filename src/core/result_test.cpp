/*
 * Checks that TRY hands on the first failure and otherwise yields the plain value.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

namespace moraven {
namespace {

Result<int> half(int n) {
  if (n % 2 != 0) return fail("odd");
  return n / 2;
}

Result<int> quarter(int n) {
  int h = TRY(half(n));
  return TRY(half(h));
}

TEST(Result, try_propagates_the_first_failure) {
  EXPECT_EQ(quarter(8).value(), 2);
  // 6 halves to 3, which the second step rejects.
  EXPECT_EQ(quarter(6).error(), "odd");
  EXPECT_EQ(quarter(3).error(), "odd");
}

}  // namespace
}  // namespace moraven
