/*
 * Pins down the instalment plan by its visible results: the number of rows, their due dates, the
 * split into principal and interest, and the sums over the rows. `financed` builds a settlement
 * with one financing entry and its terms, the tests append entries from `repayment` where money
 * has already gone back, and `sum` adds up one field of the planned rows. The recurring example
 * pays out 1000000 cents and repays 1060000 over twelve months.
 */
#include "settlements/schedule.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "records/json.hpp"

#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

// Payout and total are cents, the total including the interest. Passing no `first_due` explicitly
// differs from leaving the argument out, which gives 2026-02-15, a month after the default payout
// date.
Settlement financed(std::int64_t payout, std::int64_t total, std::optional<std::uint16_t> months,
                    std::optional<std::string> first_due = std::string("2026-02-15"),
                    std::string payout_date = "2026-01-15") {
  Settlement settlement{.entries = {entry(EntryKind::financing, std::move(payout_date), payout)},
                        .lender = "Hausbank"};
  settlement.financingTerms =
      records::FinancingTerms{.totalRepaymentCents = total, .termMonths = months, .firstDueDate = first_due};
  return settlement;
}

// The entry's amount is the principal alone and the interest stands beside it, so 80000 and 5833
// mean 85833 cents paid.
Entry repayment(std::string date, std::int64_t principal, std::int64_t interest, bool special = false) {
  Entry paid = entry(EntryKind::repayment, std::move(date), principal);
  paid.interestCents = interest;
  paid.specialRepayment = special;
  return paid;
}

std::int64_t sum(const std::vector<ScheduledInstalment>& rows, std::int64_t ScheduledInstalment::*field) {
  // The running total takes its type from the initial value; a plain 0 would narrow it to int at
  // each step.
  return std::accumulate(rows.begin(), rows.end(), std::int64_t{0},
                         [&](std::int64_t total, const ScheduledInstalment& row) { return total + row.*field; });
}

TEST(FinancingSchedule, twelve_months_of_ten_thousand_with_six_hundred_interest) {
  const auto rows = financing_instalment_schedule(financed(1000000, 1060000, 12)).value();
  ASSERT_EQ(rows.size(), 12u);
  // 1060000 / 12 is 88333.33, so eleven instalments are 88333 and the last takes the rest: 1060000
  // - 11 * 88333 = 88337.
  for (std::size_t k = 0; k < 11; ++k) EXPECT_EQ(rows[k].amountCents, 88333) << k;
  EXPECT_EQ(rows[11].amountCents, 88337);
  // Interest must fall with the principal still owed; an even spread of 5000 a month would fail
  // here.
  for (std::size_t k = 1; k < 12; ++k) EXPECT_LT(rows[k].interestCents, rows[k - 1].interestCents) << k;
  EXPECT_EQ(sum(rows, &ScheduledInstalment::interestCents), 60000);
  EXPECT_EQ(sum(rows, &ScheduledInstalment::principalCents), 1000000);
  EXPECT_EQ(rows[0].dueDate, "2026-02-15");
  EXPECT_EQ(rows[11].dueDate, "2027-01-15");
  EXPECT_EQ(rows[11].number, 12);
  EXPECT_FALSE(rows[0].paidEntryId.has_value());
  // Searching backwards from position 0 can only match at the start, so this checks a prefix and
  // with it the order of the first fields.
  EXPECT_EQ(records::write_json(rows[0]).rfind(R"({"number":1,"dueDate":"2026-02-15","amountCents":88333,)", 0), 0u);
  EXPECT_NE(records::write_json(rows[0]).find(R"("paidEntryId":null)"), std::string::npos);
}

TEST(FinancingSchedule, there_is_none_without_terms_a_term_or_a_payout) {
  Settlement settlement = financed(1000000, 1060000, std::nullopt);
  EXPECT_FALSE(financing_instalment_schedule(settlement).has_value());
  settlement.financingTerms.reset();
  EXPECT_FALSE(financing_instalment_schedule(settlement).has_value());
  settlement = financed(1000000, 1060000, 12);
  // The entry keeps its amount but no longer counts as a financing payout, so there is nothing to
  // plan from.
  settlement.entries.front().kind = EntryKind::payment;
  EXPECT_FALSE(financing_instalment_schedule(settlement).has_value());
  // A date with a one-digit month is refused, not replaced by the month after the payout.
  settlement = financed(1000000, 1060000, 12, std::string("2026-2-15"));
  EXPECT_FALSE(financing_instalment_schedule(settlement).has_value());
}

TEST(FinancingSchedule, without_a_first_due_date_the_first_instalment_falls_a_month_after_the_payout) {
  const auto rows = financing_instalment_schedule(financed(120000, 120000, 3, std::nullopt, "2026-01-31")).value();
  ASSERT_EQ(rows.size(), 3u);
  // February 2026 has no 31st, so the date drops to the 28th. The next one counts on from there
  // and stays on the 28th, although March has a 31st.
  EXPECT_EQ(rows[0].dueDate, "2026-02-28");
  EXPECT_EQ(rows[1].dueDate, "2026-03-28");
  for (const auto& row : rows) EXPECT_EQ(row.interestCents, 0);
}

TEST(FinancingSchedule, paid_instalments_come_first_with_their_planned_due_dates) {
  Settlement settlement = financed(1000000, 1060000, 12);
  const Entry first = repayment("2026-02-20", 80000, 5833);
  settlement.entries.push_back(first);
  const auto rows = financing_instalment_schedule(settlement).value();
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].paidEntryId, first.id);
  // Paid on the 20th, yet the row keeps the planned 15th.
  EXPECT_EQ(rows[0].dueDate, "2026-02-15");
  // The row shows the 80000 + 5833 actually paid, not the planned 88333, and the other eleven rows
  // share the remaining 974167.
  EXPECT_EQ(rows[0].amountCents, 85833);
  EXPECT_EQ(sum(rows, &ScheduledInstalment::amountCents), 1060000);
}

TEST(FinancingSchedule, a_special_repayment_gets_no_row_but_shrinks_the_planned_ones) {
  Settlement settlement = financed(1000000, 1060000, 12);
  settlement.entries.push_back(repayment("2026-01-20", 500000, 0, true));
  const auto rows = financing_instalment_schedule(settlement).value();
  // The term stays at twelve months; the 500000 repaid early leaves 1060000 - 500000 = 560000 to
  // spread over it.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(sum(rows, &ScheduledInstalment::amountCents), 560000);
  EXPECT_FALSE(rows[0].paidEntryId.has_value());
}

TEST(FinancingSchedule, more_repayments_than_months_and_a_reached_total_plan_nothing_more) {
  // Three repayments meet a term of two months, and the plan still ends at two rows.
  Settlement settlement = financed(30000, 30000, 2);
  for (const char* date : {"2026-02-15", "2026-03-15", "2026-04-15"})
    settlement.entries.push_back(repayment(date, 10000, 0));
  auto rows = financing_instalment_schedule(settlement).value();
  EXPECT_EQ(rows.size(), 2u);
  // Here the total lies below the payout. One repayment of 20000 reaches it, so the five months
  // left get no row.
  settlement = financed(30000, 20000, 6);
  settlement.entries.push_back(repayment("2026-02-15", 20000, 0));
  rows = financing_instalment_schedule(settlement).value();
  EXPECT_EQ(rows.size(), 1u);
}

// Too little left for the months left: fewer instalments, none of zero or less.
TEST(FinancingSchedule, planned_instalments_are_never_zero_or_negative) {
  struct Case {
    std::int64_t principal;
    std::int64_t total;
    std::uint16_t months;
    std::size_t rows;
  };
  // An even share of 14 cents over 8 months is 1.75; seven rows of 2 already make 14 and leave
  // nothing for an eighth. 505 cents over 600 months end after 505 rows of one cent each.
  for (const Case c : {Case{3, 3, 12, 3}, Case{14, 14, 8, 7}, Case{1, 1, 600, 1}, Case{500, 505, 600, 505}}) {
    const auto rows = financing_instalment_schedule(financed(c.principal, c.total, c.months)).value();
    EXPECT_EQ(rows.size(), c.rows) << c.total << "/" << c.months;
    for (const auto& row : rows) {
      EXPECT_GT(row.amountCents, 0) << c.total << "/" << c.months;
      EXPECT_GE(row.interestCents, 0);
      EXPECT_GE(row.principalCents, 0);
    }
    // Planning fewer rows must not lose money: they still add up to the whole total.
    EXPECT_EQ(sum(rows, &ScheduledInstalment::amountCents), c.total);
  }
}

}  // namespace
}  // namespace moraven::settlements
