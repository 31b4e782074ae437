/*
 * Checks next_open_instalment without a schedule, with a partly paid one and with a fully paid
 * one.
 */
#include "settlements/next_instalment.hpp"

#include <gtest/gtest.h>

namespace moraven::settlements {
namespace {

// Leaving out `paid` makes the row unpaid; 4900 and 100 add up to the amount of 5000.
ScheduledInstalment row(std::uint16_t number, std::string due, std::optional<std::string> paid = std::nullopt) {
  return {.number = number, .dueDate = std::move(due), .amountCents = 5000, .principalCents = 4900,
          .interestCents = 100, .paidEntryId = std::move(paid)};
}

TEST(NextOpenInstalment, is_the_first_unpaid_one_with_the_unpaid_ones_already_due) {
  ReceiptPaymentSummary summary{.receiptId = "r", .lender = "Hausbank"};
  EXPECT_FALSE(next_open_instalment(summary, "2026-03-01").has_value());
  summary.instalments = std::vector{row(1, "2026-01-15", "e1"), row(2, "2026-02-15"), row(3, "2026-03-15")};
  // Row 1 is paid and row 3 falls due later, so only row 2 counts as overdue.
  EXPECT_EQ(next_open_instalment(summary, "2026-03-01"),
            (records::NextInstalment{.number = 2, .count = 3, .dueDate = "2026-02-15", .amountCents = 5000,
                                     .lender = "Hausbank", .overdueCount = 1}));
  // On its own due date row 2 is still open but not overdue.
  EXPECT_EQ(next_open_instalment(summary, "2026-02-15")->overdueCount, 0);
  summary.instalments = std::vector{row(1, "2026-01-15", "e1")};
  EXPECT_FALSE(next_open_instalment(summary, "2026-03-01").has_value());
}

}  // namespace
}  // namespace moraven::settlements
