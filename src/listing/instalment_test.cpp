// A financed purchase in the receipt list: its next open instalment, the
// "instalment" task and the due list ordered by the instalment's date.
#include <gtest/gtest.h>

#include <algorithm>

#include "listing/test_support.hpp"

namespace moraven::listing {
namespace {

using records::ReceiptPageRequest;
using records::TaskKind;

class FinancedPurchase : public ::testing::Test, public test::ListingWorkspace {
 protected:
  // Records that the lender paid the full 119.00 on 2025-11-20, to be repaid as 120.00 in three
  // instalments. A failed assertion leaves only this helper; the calling test goes on.
  void finance(const std::string& receipt_id, std::string first_due) {
    records::Settlement settlement{
        .entries = {records::Entry{.id = database::new_uuid_v4(), .kind = records::EntryKind::financing,
                                   .date = "2025-11-20", .amountCents = 11900}},
        .lender = "Hausbank"};
    settlement.financingTerms =
        records::FinancingTerms{.totalRepaymentCents = 12000, .termMonths = 3, .firstDueDate = std::move(first_due)};
    // The new variable hides the member function of the same name even in its own initializer,
    // hence `this->`.
    auto guard = this->guard();
    ASSERT_TRUE(settlements::append_payment_event(
        guard.connection(), records::SettlementSet{.receiptId = receipt_id, .settlement = std::move(settlement)}));
  }
};

TEST_F(FinancedPurchase, shows_its_next_instalment_as_a_task_and_sorts_by_it_in_the_due_list) {
  records::Receipt financed = test::bill("c0000000-0000-4000-8000-000000000001", "Zeta", "2025-11-20");
  records::Receipt later = test::bill("c0000000-0000-4000-8000-000000000002", "Alpha", "2025-12-01");
  // Both bills get the same status, so it cannot account for a difference in their order.
  financed.status = later.status = "Abgelegt";
  later.dueDate = "2026-01-20";
  store(financed);
  store(later);
  finance(financed.id, "2025-12-20");

  ReceiptPageRequest request;
  request.withTasks = true;
  request.pageSize = 100;
  const auto page = this->page(request).value();
  const auto row = std::ranges::find(page.items, financed.id, &records::ReceiptListRow::id);
  ASSERT_NE(row, page.items.end());
  ASSERT_TRUE(row->instalment.has_value());
  EXPECT_EQ(row->instalment->number, 1);
  EXPECT_EQ(row->instalment->count, 3);
  EXPECT_EQ(row->instalment->dueDate, "2025-12-20");
  // 12000 cents over 3 months make 4000 for each instalment; the 11900 of the bill itself does not
  // enter.
  EXPECT_EQ(row->instalment->amountCents, 4000);
  EXPECT_EQ(row->instalment->lender, "Hausbank");
  // Of the three instalments only the first, due on 2025-12-20, has passed on the day the fixture
  // lists for.
  EXPECT_EQ(row->instalment->overdueCount, 1);
  const bool has_task = std::ranges::any_of(row->tasks, [](const records::ReceiptTask& task) {
    return task.kind == TaskKind::instalment && task.date == "2025-12-20" && task.amountCents == 4000 && task.overdue;
  });
  EXPECT_TRUE(has_task);

  // The instalment's date is the due key, before the other bill's due date.
  ReceiptPageRequest due;
  // 2025-12-20 comes before 2026-01-20. Ordering by vendor (Alpha before Zeta) or by newest
  // invoice date would put the other bill first, so only the instalment's date explains this
  // result.
  due.dueOnly = true;
  EXPECT_EQ(ids(due), (std::vector<std::string>{financed.id, later.id}));
}

}  // namespace
}  // namespace moraven::listing
