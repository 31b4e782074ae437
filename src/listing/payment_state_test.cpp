// Payment states, the filters and orders of the snapshot way, and the inbox
// tasks, over receipts with stored payments.
#include "listing/payment_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "i18n/translate.hpp"
#include "listing/test_support.hpp"

namespace moraven::listing {
namespace {

using records::PaymentStatus;
using records::ReceiptPageRequest;
using records::ReceiptTask;
using records::TaskKind;
using Ids = std::vector<std::string>;

// Pads `n` to twelve digits, so ids compare as text in the order of their numbers: `id(9)` sorts
// before `id(10)`. The list query ends its order on the id, which makes this matter for rows that
// share a date.
std::string id(int n) { return fmt::format("c0000000-0000-4000-8000-{:012}", n); }

// The invoice date is the same for each `n`, so the due date and the payments alone decide the
// state under test. The row also counts as unsent, since no delivery is recorded on it; the inbox
// test relies on that.
records::Receipt invoice_due(int n, std::string vendor, std::string due) {
  auto r = test::issued(id(n), std::move(vendor), "2025-12-01");
  r.dueDate = std::move(due);
  return r;
}

// The status "Abgelegt" is what makes the bill filed. A bill from `test::bill` without it gets the
// review task instead, as receipt 5 of the inbox test shows. Passing `std::nullopt` leaves the
// bill without a due date.
records::Receipt filed_bill(int n, std::string vendor, std::optional<std::string> due) {
  auto r = test::bill(id(n), std::move(vendor), "2025-12-01");
  r.status = "Abgelegt";
  r.dueDate = std::move(due);
  return r;
}

// `includePayments` alone is enough for `takes_snapshot_way`, so this request gets payment states
// without any filter, task or special order.
ReceiptPageRequest with_payments() {
  ReceiptPageRequest request;
  request.includePayments = true;
  return request;
}

class SnapshotWay : public ::testing::Test, public test::ListingWorkspace {
 protected:
  // Invoices of 119.00 due before the fixed day (2026-01-05) unless named otherwise.
  void store_payment_cases() {
    // Past due and without a payment: the plain overdue case that may be reminded.
    store(invoice_due(1, "Unbezahlt", "2025-12-20"));
    store(invoice_due(2, "Teilweise", "2025-12-20"));
    // 5000 of 11900 cents are paid, so 6900 remain and the invoice is partly paid and overdue at
    // once.
    pay(id(2), {test::payment("2025-12-10", 5000)});
    store(invoice_due(3, "Widerspruch", "2025-12-20"));
    pay(id(3), {test::payment("2025-12-10", 20000)});  // more than the invoice: contradicts it
    store(invoice_due(4, "Bezahlt", "2025-12-20"));
    pay(id(4), {test::payment("2025-12-10", 11900)});
    // Due on the fixed day itself, the boundary case: a receipt becomes overdue on the day after
    // its due date, so this one is still open.
    store(invoice_due(5, "Heute", "2026-01-05"));
    store(filed_bill(6, "Lieferant", "2025-12-01"));
    store(invoice_due(7, "Storniert", "2025-12-20"));
    auto cancellation = test::issued(id(8), "Storniert", "2025-12-21", R"({"documentType":"cancellation"})");
    // The link turns receipt 7 into a cancelled one. The cancellation carries the negative amount
    // and is itself listed under the cancelled state.
    cancellation.cancelsReceiptId = id(7);
    cancellation.grossAmount = -119;
    store(cancellation);
    auto quote = test::issued(id(9), "Angebot", "2025-12-01", R"({"documentType":"quote"})");
    store(quote);
    // The quote is paid in full on purpose, to show that a payment gives a quote no payment state.
    pay(id(9), {test::payment("2025-12-10", 11900)});
  }

  // Asks for one large page so that no case falls onto a second one. A failed page is reported
  // here and then treated as empty, so a later `at` throws instead of reading a missing result.
  std::map<std::string, records::ReceiptListRow> rows_by_id(ReceiptPageRequest request) {
    request.pageSize = 1000;
    std::map<std::string, records::ReceiptListRow> rows;
    auto listed = page(request);
    EXPECT_TRUE(listed) << listed.error();
    for (auto& row : listed.value_or(records::ReceiptPage{}).items) rows.emplace(row.id, std::move(row));
    return rows;
  }
};

TEST_F(SnapshotWay, payment_states_follow_the_payments_and_the_due_date) {
  store_payment_cases();
  auto rows = rows_by_id(with_payments());
  // `overdue` is checked apart from `status` because they are separate facts: a partly paid
  // invoice past its due date keeps the status `partlyPaid` and is overdue too.
  struct Case {
    int receipt;
    PaymentStatus status;
    bool overdue;
    bool remindable;
  };
  // Receipts 3 and 6 are overdue but not remindable, for different reasons: the payments of 3
  // contradict the invoice, and 6 is a bill to be paid, not an invoice to collect.
  const Case cases[] = {
      {1, PaymentStatus::overdue, true, true},     {2, PaymentStatus::partlyPaid, true, true},
      {3, PaymentStatus::overdue, true, false},    {4, PaymentStatus::paid, false, false},
      {5, PaymentStatus::open, false, false},      {6, PaymentStatus::overdue, true, false},
      {7, PaymentStatus::cancelled, false, false},
  };
  for (const Case& c : cases) {
    // The assertion stops the test before `at` could throw, and the streamed number tells which
    // case failed.
    ASSERT_TRUE(rows.contains(id(c.receipt))) << c.receipt;
    const auto& row = rows.at(id(c.receipt));
    EXPECT_EQ(row.paymentStatus, c.status) << c.receipt;
    EXPECT_EQ(row.overdue, c.overdue) << c.receipt;
    EXPECT_EQ(row.remindable, c.remindable) << c.receipt;
  }
  // 11900 - 5000 = 6900 cents. A partial payment leaves `paymentDate` empty; receipt 4, paid in
  // full, carries the date of its payment.
  EXPECT_EQ(rows.at(id(2)).remainingAmountCents, 6900);
  EXPECT_EQ(rows.at(id(2)).paymentDate, std::nullopt);
  EXPECT_EQ(rows.at(id(4)).paymentDate, "2025-12-10");
  // Only a remindable row keeps the invoice data a reminder reads.
  EXPECT_TRUE(rows.at(id(1)).invoiceData.has_value());
  EXPECT_FALSE(rows.at(id(4)).invoiceData.has_value());

  auto quotes = with_payments();
  quotes.documentType = "quote";
  EXPECT_EQ(rows_by_id(quotes).at(id(9)).paymentStatus, PaymentStatus::none);

  // The plain way knows the cancellation too.
  auto plain = rows_by_id(ReceiptPageRequest{});
  // An empty request sets none of the fields that `takes_snapshot_way` looks at, so this page is
  // listed without the snapshot checks.
  EXPECT_EQ(plain.at(id(7)).paymentStatus, PaymentStatus::cancelled);
}

TEST_F(SnapshotWay, a_payment_state_filter_keeps_its_rows_and_overdue_keeps_every_overdue_row) {
  store_payment_cases();
  const auto listed = [&](const char* label) {
    ReceiptPageRequest request;
    request.paymentStatus = label;
    return ids(request);
  };
  // Receipt 2 appears here and again under "Überfällig": the overdue filter tests the overdue
  // flag, the other labels compare the status itself.
  EXPECT_EQ(listed("Teilbezahlt"), (Ids{id(2)}));
  EXPECT_EQ(listed("Bezahlt"), (Ids{id(4)}));
  // Receipts 1, 3 and 6 are unpaid as well, but their status is `overdue`, which leaves the one
  // due today.
  EXPECT_EQ(listed("Offen"), (Ids{id(5)}));
  // The newest invoice date comes first: the cancellation of 2025-12-21 before the invoice of
  // 2025-12-01.
  EXPECT_EQ(listed("Storniert"), (Ids{id(8), id(7)}));
  auto overdue = listed("Überfällig");
  // The four rows share one invoice date, so their order rests on tie-breakers this test does not
  // care about.
  std::ranges::sort(overdue);
  EXPECT_EQ(overdue, (Ids{id(1), id(2), id(3), id(6)}));

  ReceiptPageRequest unknown;
  unknown.pageSize = 10;
  // No payment state has this label, so the request fails as a whole instead of giving an empty
  // page.
  unknown.paymentStatus = "Bald";
  EXPECT_EQ(page(unknown).error(), i18n::translate("core-receipts.paymentStatusFilterInvalid"));
}

TEST_F(SnapshotWay, the_due_list_holds_what_falls_due_by_due_date_then_vendor) {
  store(invoice_due(1, "Zeta", "2025-12-20"));                         // overdue
  store(invoice_due(2, "Alpha", "2025-12-20"));                        // overdue, same day
  store(invoice_due(3, "Später", "2026-02-01"));                       // issued, not yet due
  store(filed_bill(4, "Miete", "2026-01-10"));                         // bill not yet due
  store(filed_bill(5, "Alt", "2025-11-01"));                           // bill before today
  store(filed_bill(6, "Ohne Datum", std::nullopt));                    // bill without due date
  auto recorded = test::bill(id(7), "Eigene Rechnung", "2025-12-01");  // income without document data
  recorded.kind = "income";
  recorded.dueDate = "2026-01-20";
  store(recorded);
  store(filed_bill(8, "Bezahlt", "2026-01-10"));
  pay(id(8), {test::payment("2026-01-02", 11900)});

  ReceiptPageRequest request;
  request.dueOnly = true;
  // Equal due dates fall back to the vendor, so Alpha (2) precedes Zeta (1); the bill without a
  // date (6) comes last. Left out are the issued invoice not yet due (3), the bill whose due date
  // has passed (5) and the paid bill (8). Receipt 7 stays although it is not yet due, because it
  // is income without invoice data.
  EXPECT_EQ(ids(request), (Ids{id(2), id(1), id(4), id(7), id(6)}));
}

TEST_F(SnapshotWay, the_inbox_orders_rows_by_their_first_open_task) {
  store(filed_bill(1, "Fällig bald", "2026-01-09"));  // bill-due, not overdue: 3
  store(filed_bill(2, "Fällig seit", "2025-12-15"));  // bill-due, overdue: 2
  store(invoice_due(3, "Mahnbar", "2025-12-20"));     // overdue (remindable): 2
  store(invoice_due(4, "Widerspruch", "2026-03-01"));
  pay(id(4), {test::payment("2025-12-10", 20000)});            // payment-conflict: 1
  auto review = test::bill(id(5), "Zu prüfen", "2025-11-01");  // review only: 6
  store(review);
  auto unsent = test::issued(id(6), "Nicht versendet", "2026-01-02");  // unsent: 5
  store(unsent);
  store(filed_bill(7, "Nichts zu tun", "2026-03-01"));

  ReceiptPageRequest inbox;
  inbox.inbox = true;
  // Each inner list is one counter. The first counts bills due, the second counts reviews and
  // unsent invoices together.
  inbox.countTasks =
      std::vector<std::vector<TaskKind>>{{TaskKind::billDue}, {TaskKind::review, TaskKind::unsent}};
  inbox.pageSize = 100;
  auto listed = page(inbox);
  ASSERT_TRUE(listed) << listed.error();
  Ids order;
  for (const auto& row : listed->items) order.push_back(row.id);
  // Equal priorities by the task's date: the overdue bill (2025-12-15) before the reminder (2025-12-20).
  EXPECT_EQ(order, (Ids{id(4), id(2), id(3), id(1), id(6), id(5)}));
  // Receipt 7 is due on 2026-03-01, too far ahead for a task, and without a task a row leaves the
  // inbox.
  EXPECT_EQ(listed->totalItems, 6u);

  // A contradicting payment history hides the payment tasks, not that the invoice went unsent.
  EXPECT_EQ(listed->items.front().tasks,
            (std::vector<ReceiptTask>{{TaskKind::paymentConflict, "2025-12-01", 11900, false},
                                      {TaskKind::unsent, "2025-12-01", 11900, false}}));
  EXPECT_EQ(listed->items[1].tasks,
            (std::vector<ReceiptTask>{{TaskKind::billDue, "2025-12-15", 11900, true}}));
  EXPECT_EQ(listed->items[2].tasks,
            (std::vector<ReceiptTask>{{TaskKind::overdue, "2025-12-20", 11900, true},
                                      {TaskKind::unsent, "2025-12-01", 11900, false}}));
  EXPECT_EQ(listed->items.back().tasks,
            (std::vector<ReceiptTask>{{TaskKind::review, "2025-11-01", 11900, false}}));

  ASSERT_TRUE(listed->inbox);
  // Bills 1 and 2 make the first counter 2. The second is 4: invoices 3, 4 and 6 are unsent and
  // bill 5 is to be reviewed.
  EXPECT_EQ(listed->inbox->tasks, (std::vector<std::uint64_t>{2, 4}));
  // The overdue bill 2 and the remindable invoice 3.
  EXPECT_EQ(listed->inbox->overdue, 2u);
  // Open to pay: the three filed bills (the contradicting invoice is income).
  EXPECT_EQ(listed->inbox->toPay.count, 3u);
  // Bills 1, 2 and 7 count, so receipt 7 adds to the sum although it has no task and no row. Bill
  // 5 is not filed and stays out.
  EXPECT_EQ(listed->inbox->toPay.cents, 3 * 11900);
  EXPECT_EQ(listed->inbox->toPay.overdue, 1u);
  EXPECT_EQ(listed->inbox->toCollect.count, 2u);  // the reminder and the unsent invoice
  EXPECT_EQ(listed->inbox->toCollect.overdue, 1u);

  // An empty list differs from an unset one: it admits no task kind, so each row loses its tasks
  // and leaves the inbox. The counters then fall to zero as well.
  inbox.taskKinds = std::vector<TaskKind>{};
  auto emptied = page(inbox);
  ASSERT_TRUE(emptied) << emptied.error();
  EXPECT_TRUE(emptied->items.empty());
  EXPECT_EQ(emptied->inbox->tasks, (std::vector<std::uint64_t>{0, 0}));

  // Counters ask for tasks; payments alone compute none.
  ReceiptPageRequest counted;
  counted.pageSize = 10;
  counted.includePayments = true;
  counted.countTasks = std::vector<std::vector<TaskKind>>{{TaskKind::billDue}};
  EXPECT_EQ(page(counted).value().inbox->tasks, (std::vector<std::uint64_t>{0}));

  // Tasks without the inbox keep every row in list order.
  ReceiptPageRequest with_tasks;
  with_tasks.withTasks = true;
  // Here the kinds trim the tasks a row carries but not the rows, so the seven receipts stay
  // although one of them has a review task.
  with_tasks.taskKinds = std::vector<TaskKind>{TaskKind::review};
  EXPECT_EQ(ids(with_tasks).size(), 7u);
}

// Receipt 1 meets both conditions. Receipt 2 is paid but its tax case is clear, and receipt 3 has
// the open question but no payment, hence no tax date.
TEST_F(SnapshotWay, tax_attention_comes_from_paid_receipts_with_an_open_tax_question) {
  auto unassigned = filed_bill(1, "Unklar", "2025-06-01");
  unassigned.taxCase = "unassigned";
  store(unassigned);
  pay(id(1), {test::payment("2025-06-10", 11900)});
  store(filed_bill(2, "Klar", "2025-06-01"));
  pay(id(2), {test::payment("2025-06-10", 11900)});
  auto unpaid = filed_bill(3, "Unklar unbezahlt", "2025-06-01");
  unpaid.taxCase = "unassigned";
  store(unpaid);

  ReceiptPageRequest attention;
  attention.taxAttention = true;
  EXPECT_EQ(ids(attention), (Ids{id(1)}));
  auto rows = rows_by_id(attention);
  EXPECT_EQ(rows.at(id(1)).taxAttention, records::TaxAttentionKind::unassignedTaxCase);

  const auto in_year = [&](const char* year, bool calendar) {
    ReceiptPageRequest request;
    request.taxAttentionYear = year;
    request.taxAttentionCalendarYear = calendar;
    return ids(request);
  };
  // The payment of 2025-06-10 lies in 2025 by the calendar and by the accounting profile alike,
  // while 2024 holds no date of the receipt.
  EXPECT_EQ(in_year("2025", true), (Ids{id(1)}));
  EXPECT_EQ(in_year("2025", false), (Ids{id(1)}));
  EXPECT_EQ(in_year("2024", false), Ids{});
  ReceiptPageRequest quarter;
  quarter.pageSize = 10;
  // A quarter is not accepted as a tax-attention year; the request fails rather than being widened
  // to the whole year.
  quarter.taxAttentionYear = "2025-Q1";
  EXPECT_EQ(page(quarter).error(), i18n::translate("core-receipts.periodInvalid"));

  ReceiptPageRequest tasks;
  tasks.inbox = true;
  tasks.taskKinds = std::vector<TaskKind>{TaskKind::taxAttention};
  tasks.pageSize = 10;
  auto listed = page(tasks).value();
  ASSERT_EQ(listed.items.size(), 1u);
  // The task is dated by the payment (2025-06-10), not by the invoice date (2025-12-01) or the due
  // date (2025-06-01).
  EXPECT_EQ(listed.items[0].tasks,
            (std::vector<ReceiptTask>{{TaskKind::taxAttention, "2025-06-10", 11900, false}}));
}

TEST_F(SnapshotWay, a_payment_makes_the_next_page_read_a_new_snapshot) {
  store(invoice_due(1, "Kunde", "2026-02-01"));
  ReceiptPageRequest open;
  open.paymentStatus = "Offen";
  EXPECT_EQ(ids(open), (Ids{id(1)}));
  // Nothing was written since the previous read, so the repeated request must give the same rows.
  EXPECT_EQ(ids(open), (Ids{id(1)}));
  // The payment moves the receipt from open to paid. A snapshot kept past this write would still
  // list it under "Offen".
  pay(id(1), {test::payment("2026-01-02", 11900)});
  EXPECT_EQ(ids(open), Ids{});
  open.paymentStatus = "Bezahlt";
  EXPECT_EQ(ids(open), (Ids{id(1)}));
}

}  // namespace
}  // namespace moraven::listing
