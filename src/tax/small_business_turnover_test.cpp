#include "tax/small_business_turnover.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

namespace moraven::tax {
namespace {

// The totals of the payments put in order and added up one by one.
YearTotals totals_in_order(std::vector<OrderedPayment> payments) {
  std::ranges::sort(payments);
  std::vector<PaymentView> views;
  for (const OrderedPayment& payment : payments) views.push_back({payment.date, payment.receiptId, payment.cents});
  return running_totals(views);
}

TEST(YearTurnover, as_payments_come_and_go_or_are_put_in_anew_adds_up_as_the_payments_put_in_order) {
  int crossed = 0;
  int held_at_the_end = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    YearTurnover year;
    std::vector<OrderedPayment> held;
    for (int step = 0; step < 600; ++step) {
      if (pick(100) == 0) {
        year.assign(held);  // the payments all anew, then coming and going again
      } else if (!held.empty() && pick(3) == 0) {
        const auto at = held.begin() + pick(static_cast<int>(held.size()));
        ASSERT_TRUE(year.remove(*at));
        held.erase(at);
      } else {
        // Totals near the 64-bit ends now and then, and payments equal in all but their amount.
        const std::int64_t cents = pick(60) == 0 ? std::numeric_limits<std::int64_t>::max() / 2 - pick(3)
                                                 : (pick(8) == 0 ? -1 : 1) * (1 + pick(40'000));
        OrderedPayment payment{"2025-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10)),
                               "r" + std::to_string(pick(20)), pick(5) == 0 ? 5'000 : cents};
        year.add(payment);
        held.push_back(std::move(payment));
      }
      const YearTotals expected = totals_in_order(held);
      ASSERT_EQ(year.totals(), expected);
      ASSERT_EQ(year.empty(), held.empty());
      if (expected.over100k) ++crossed;
      if (expected.totalCents == std::numeric_limits<std::int64_t>::max()) ++held_at_the_end;
    }
    EXPECT_FALSE(year.remove({"2025-01-01", "none", 1}));
  }
  EXPECT_GT(crossed, 2000);
  EXPECT_GT(held_at_the_end, 100);
}

}  // namespace
}  // namespace moraven::tax
