/*
 * Checks how series are grouped, which invoice becomes current and how rows are sorted, mostly on
 * receipts built in memory. Two helpers supply the invoices and their cancellations; a last test
 * asks through the command with a real workspace.
 */
#include "receipts/recurring.hpp"

#include <gtest/gtest.h>

#include "receipts/test_support.hpp"

namespace moraven::receipts {
namespace {

using records::Receipt;
using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

// An issued invoice of a series (a draft when `issued` is false).
Receipt series_invoice(const std::string& series, const std::string& date, const std::string& next,
                       bool active = true, bool issued = true) {
  // The sample expense only fills the remaining fields; kind, amount and invoice data are
  // replaced. No document type is set, and the rows expected below show that such data counts as
  // an invoice.
  Receipt r = sample_expense();
  r.kind = "income";
  r.vendor = "Kunde AG";
  r.invoiceNumber = "RE-" + date;
  r.invoiceDate = date;
  r.grossAmount = 119;
  r.invoiceData = records::parse_json(R"({"lines":[{"description":"Wartung"}],"recurrence":{"seriesId":")" +
                                      series + R"(","interval":"monthly","nextDate":")" + next +
                                      R"(","active":)" + (active ? "true" : "false") + "}}")
                      .value();
  // The document path is the sole difference between an issued invoice and a draft here.
  if (issued) r.originalPath = "originals/generated/" + r.id + ".pdf";
  return r;
}

// Carries no recurrence, so it joins no series and acts only through the id it cancels.
Receipt cancellation_of(const Receipt& invoice) {
  Receipt r = sample_expense();
  r.kind = "income";
  r.cancelsReceiptId = invoice.id;
  r.invoiceData = records::parse_json(R"({"documentType":"cancellation"})").value();
  r.originalPath = "originals/generated/c.pdf";
  return r;
}

// The single member is cancelled, so nothing is kept and the series is dropped.
TEST(RecurringSeries, a_series_whose_only_invoice_is_cancelled_yields_no_row) {
  const Receipt only = series_invoice("s1", "2025-01-10", "2025-02-10");
  const std::vector<Receipt> receipts = {only, cancellation_of(only)};
  EXPECT_TRUE(build_recurring_series(receipts, {}).empty());
}

// The cancelled invoice has the later next date, 2025-03-10 against 2025-02-10, and so stays
// current although it is missing from the list of invoices.
TEST(RecurringSeries, a_cancelled_newest_invoice_ends_the_series_and_lists_only_the_kept_ones) {
  const Receipt older = series_invoice("s1", "2025-01-10", "2025-02-10");
  const Receipt newer = series_invoice("s1", "2025-02-10", "2025-03-10");
  const std::vector<Receipt> receipts = {newer, older, cancellation_of(newer)};
  const auto rows = build_recurring_series(receipts, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].receiptId, newer.id);
  EXPECT_TRUE(rows[0].ended);
  EXPECT_FALSE(rows[0].active);
  EXPECT_EQ(rows[0].service, "Wartung");
  EXPECT_EQ(rows[0].interval, "monthly");
  ASSERT_EQ(rows[0].invoices.size(), 1u);
  EXPECT_EQ(rows[0].invoices[0].receiptId, older.id);
}

// The draft wins with 2025-03-10, yet the row shows 2025-02-10, the day the draft itself is dated.
TEST(RecurringSeries, a_draft_with_the_greatest_next_date_is_current_and_gives_its_invoice_date) {
  const Receipt issued = series_invoice("s1", "2025-01-10", "2025-02-10");
  const Receipt draft = series_invoice("s1", "2025-02-10", "2025-03-10", true, false);
  const std::vector<Receipt> receipts = {issued, draft};
  const auto rows = build_recurring_series(receipts, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].receiptId, draft.id);
  EXPECT_EQ(rows[0].nextDate, "2025-02-10");
  EXPECT_TRUE(rows[0].active);
  ASSERT_EQ(rows[0].invoices.size(), 1u);  // the draft is no issued invoice
  EXPECT_EQ(rows[0].invoices[0].receiptId, issued.id);
}

// "off" has the earliest next date, 2025-01-15, and still comes last, because the active state is
// compared before the date.
TEST(RecurringSeries, active_rows_come_first_each_by_next_date) {
  const std::vector<Receipt> receipts = {
      series_invoice("late", "2025-01-01", "2025-06-01"),
      series_invoice("off", "2025-01-01", "2025-01-15", false),
      series_invoice("soon", "2025-01-01", "2025-02-01"),
  };
  const auto rows = build_recurring_series(receipts, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].seriesId, "soon");
  EXPECT_EQ(rows[1].seriesId, "late");
  EXPECT_EQ(rows[2].seriesId, "off");
}

// Joins the test base with the workspace helpers, which supply call().
class RecurringSeriesCommand : public ::testing::Test, public ReceiptWorkspace {};

TEST_F(RecurringSeriesCommand, answers_an_empty_list_for_a_workspace_without_series) {
  const auto reply = call("recurring_series", "{}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(), "[]");
}

}  // namespace
}  // namespace moraven::receipts
