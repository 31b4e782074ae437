/*
 * Checks how the payment status follows from a hand-made snapshot and the facts of a receipt. No
 * database or settlement run is involved: the table fills the payment rows and the cancelled set
 * directly, and the day is passed in, which keeps the results independent of the clock. A second
 * test covers which of two due dates applies.
 */
#include "receipts/payment_snapshot.hpp"

#include <gtest/gtest.h>

#include "receipts/test_support.hpp"

namespace moraven::receipts {
namespace {

using records::PaymentStatus;

struct StatusCase {
  std::string name;
  std::string documentType;  // empty: an incoming bill
  std::optional<std::string> dueDate;
  // Left empty, the receipt has no entry in the snapshot, which differs from a row of zeros: that
  // one would count as paid.
  std::optional<settlements::ReceiptPaymentSummary> row;
  bool cancelled = false;
  PaymentStatus status;
  bool overdue;
  bool remindable;
};

settlements::ReceiptPaymentSummary row(std::int64_t paid, std::int64_t remaining, bool conflicted = false) {
  settlements::ReceiptPaymentSummary summary;
  summary.paidAmountCents = paid;
  summary.remainingAmountCents = remaining;
  summary.conflicted = conflicted;
  return summary;
}

TEST(PaymentStatus, follows_the_payment_row_the_due_date_and_the_cancelled_set) {
  const std::string today = "2026-09-01";
  // The rows differ from the first one in few points. A conflict turns 100 paid cents from partly
  // paid into overdue and stops reminders; an incoming bill can be overdue but is not ours to
  // remind. The cancelled invoice has a fully paid row, so it shows that cancellation is tested
  // first.
  const std::vector<StatusCase> cases = {
      {"overdue invoice", "invoice", "2026-08-31", {}, false, PaymentStatus::overdue, true, true},
      {"due today", "invoice", "2026-09-01", {}, false, PaymentStatus::open, false, false},
      {"partly paid", "invoice", "2026-08-31", row(100, 11800), false, PaymentStatus::partlyPaid, true, true},
      {"conflicted", "invoice", "2026-08-31", row(100, 11800, true), false, PaymentStatus::overdue, true,
       false},
      {"paid", "invoice", "2026-08-31", row(11900, 0), false, PaymentStatus::paid, false, false},
      {"paid quote", "quote", "2026-08-31", row(11900, 0), false, PaymentStatus::none, false, false},
      {"open quote", "quote", "2026-08-31", {}, false, PaymentStatus::none, false, false},
      {"incoming bill", "", "2026-08-31", {}, false, PaymentStatus::overdue, true, false},
      {"cancelled", "invoice", "2026-08-31", row(11900, 0), true, PaymentStatus::cancelled, false, false},
  };
  for (const auto& c : cases) {
    records::Receipt r = testing_support::sample_expense();
    r.status = "Abgelegt";
    r.dueDate = c.dueDate;
    if (!c.documentType.empty()) {
      r.kind = "income";
      // The invoice data holds no due date, so the one set on the receipt applies.
      r.invoiceData = records::parse_json(R"({"documentType":")" + c.documentType + "\"}").value();
    }
    PaymentSnapshot snapshot;
    if (c.row) snapshot.paymentSummaries.emplace(r.id, *c.row);
    if (c.cancelled) snapshot.cancelledIds.insert(r.id);
    const PaymentView view = payment_status_of(snapshot, r.id, payment_facts_of(r), today);
    EXPECT_EQ(view.paymentStatus, c.status) << c.name;
    EXPECT_EQ(view.overdue, c.overdue) << c.name;
    EXPECT_EQ(view.remindable, c.remindable) << c.name;
    EXPECT_EQ(view.row != nullptr, c.row.has_value()) << c.name;
  }
}

TEST(PaymentStatus, an_empty_due_date_in_the_invoice_data_falls_back_to_the_receipt) {
  records::Receipt r = testing_support::sample_expense();
  r.dueDate = "2026-08-31";
  r.invoiceData = records::parse_json(R"({"dueDate":""})").value();
  EXPECT_EQ(effective_due_date(r), "2026-08-31");
  r.invoiceData = records::parse_json(R"({"dueDate":"2026-09-30"})").value();
  EXPECT_EQ(effective_due_date(r), "2026-09-30");
}

}  // namespace
}  // namespace moraven::receipts
