/*
 * Checks the history functions on receipts whose delivery history is written inline as JSON. The
 * in-memory functions get such a receipt or its entries directly. The log tests store the receipt
 * in a temporary workspace first, because the log reads its receipts from the database.
 */
#include "receipts/delivery.hpp"

#include <gtest/gtest.h>

#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"

namespace moraven::receipts {
namespace {

using testing_support::sample_expense;

// Turns the sample expense into an income document with the given history. The text is pasted in
// unquoted, so it must be a complete JSON array; value() leaves no room for a parse error.
Receipt document_with(std::string_view history) {
  Receipt r = sample_expense();
  r.kind = "income";
  r.deductibleVatAmount = 0;
  r.invoiceData =
      records::parse_json(std::string(R"({"deliveryHistory":)") + std::string(history) + "}").value();
  return r;
}

TEST(DeliveryHistory, a_failed_attempt_counts_as_dispatch_only_with_a_channel) {
  EXPECT_FALSE(
      has_recorded_dispatch(document_with(R"([{"type":"invoice","status":"failed"}])"), {"invoice"}));
  EXPECT_TRUE(has_recorded_dispatch(
      document_with(R"([{"type":"invoice","status":"failed","channel":"smtp"}])"), {"invoice"}));
  // A status of "prepared" is enough, since anything but "failed" counts as dispatched.
  EXPECT_TRUE(has_recorded_dispatch(document_with(R"([{"type":"reminder","status":"prepared"}])"),
                                    {"invoice", "reminder"}));
  EXPECT_FALSE(has_recorded_dispatch(document_with(R"([{"type":"quote","status":"sent"}])"), {"invoice"}));
  // The entries carry no createdAt: "b" wins by its place in the array, and the trailing entry of
  // another type is skipped.
  auto last = last_invoice_delivery(document_with(
      R"([{"type":"invoice","id":"a"},{"type":"reminder"},{"type":"invoice","id":"b"},{"type":"x"}])"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->find("id")->as_string(), "b");
}

TEST(DeliveryHistory, reminder_charges_are_the_highest_sent_ones_of_euro_income) {
  // The prepared reminder has the largest charge, 20, but is not sent, so the answer stays at 7.5
  // euros, or 750 cents.
  const std::string_view history =
      R"([{"type":"reminder","status":"sent","reminderCharges":5},{"type":"reminder","status":"sent","reminderCharges":7.5},)"
      R"({"type":"reminder","status":"prepared","reminderCharges":20}])";
  EXPECT_EQ(sent_reminder_charges(document_with(history)), 750);
  // Same history, other currency: the currency alone removes the answer.
  Receipt franc = document_with(history);
  franc.currency = "CHF";
  EXPECT_EQ(sent_reminder_charges(franc), std::nullopt);
  EXPECT_EQ(
      sent_reminder_charges(document_with(R"([{"type":"reminder","status":"sent","reminderCharges":0}])")),
      std::nullopt);
}

TEST(DeliveryHistory, the_highest_sent_reminder_charges_start_from_the_given_value) {
  // Besides the two valid charges, each further entry breaks one condition: not sent, a charge
  // given as text, not a reminder, and not an object at all.
  const records::Value history =
      records::parse_json(
          R"([{"type":"reminder","status":"sent","reminderCharges":5},{"type":"reminder","status":"sent","reminderCharges":7.5},)"
          R"({"type":"reminder","status":"prepared","reminderCharges":10},{"type":"reminder","status":"sent","reminderCharges":"9"},)"
          R"({"type":"invoice","status":"sent","reminderCharges":12},"reminder"])")
          .value();
  EXPECT_EQ(max_sent_reminder_charges(history.as_array(), 0), 750);
  // A start above every charge is returned unchanged.
  EXPECT_EQ(max_sent_reminder_charges(history.as_array(), 800), 800);
  // With no entries the start comes back even when negative; it is not raised to zero.
  EXPECT_EQ(max_sent_reminder_charges({}, -5), -5);
}

TEST(DeliveryLog, lists_the_attempts_of_one_year_newest_first) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection().value();
  // Entries 1 and 2 belong in the 2025 log. Entry 3 is from another year, and entry 4 lacks the
  // required status.
  Receipt a = document_with(
      R"([{"id":"1","type":"invoice","status":"sent","createdAt":"2025-03-01T10:00:00+00:00","channel":"smtp","undeliverable":true},)"
      R"({"id":"2","type":"reminder","status":"sent","createdAt":"2025-06-01T10:00:00+00:00","reminderKind":"dunning"},)"
      R"({"id":"3","type":"invoice","status":"sent","createdAt":"2024-06-01T10:00:00+00:00"},)"
      R"({"id":"4","type":"invoice","createdAt":"2025-07-01T10:00:00+00:00"}])");
  ASSERT_TRUE(write_receipt_row(guard.connection(), a, std::nullopt));
  const auto rows = build_delivery_log(guard.connection(), "2025").value();
  ASSERT_EQ(rows.size(), 2u);
  // Entry 2 was created in June and entry 1 in March, so the order is the reverse of the stored
  // one.
  EXPECT_EQ(rows[0].attemptId, "2");
  EXPECT_EQ(rows[1].attemptId, "1");
  EXPECT_TRUE(rows[1].undeliverable);
  // Pins the exact JSON of a row, including member order: absent optional members are left out,
  // while undeliverable is written even when false.
  EXPECT_EQ(
      records::write_json(rows[0]),
      R"({"receiptId":")" + a.id +
          R"(","documentType":"invoice","documentNumber":"RE 17/2","counterparty":"Muster GmbH","attemptId":"2",)"
          R"("createdAt":"2025-06-01T10:00:00+00:00","kind":"reminder","reminderKind":"dunning","status":"sent",)"
          R"("undeliverable":false})");
}

TEST(DeliveryLog, an_attempt_counts_in_the_year_of_its_own_offset_across_new_year) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection().value();
  // New Year's Eve in New York is already 2027 in UTC; shortly after midnight
  // in Berlin is still 2026 in UTC. Neither follows the machine's zone.
  Receipt a = document_with(
      R"([{"id":"eve","type":"invoice","status":"sent","createdAt":"2026-12-31T23:30:00-05:00"},)"
      R"({"id":"new","type":"invoice","status":"sent","createdAt":"2027-01-01T00:30:00+01:00"},)"
      R"({"id":"leap","type":"invoice","status":"sent","createdAt":"2026-12-31T23:59:60Z"}])");
  ASSERT_TRUE(write_receipt_row(guard.connection(), a, std::nullopt));
  const auto old_year = build_delivery_log(guard.connection(), "2026").value();
  ASSERT_EQ(old_year.size(), 2u);
  // Both texts share the date, and 23:59:60 sorts after 23:30:00, so "leap" comes first. As an
  // instant "eve" is the later one, at 04:30 UTC on 1 January; the log orders by the written text.
  EXPECT_EQ(old_year[0].attemptId, "leap");
  EXPECT_EQ(old_year[1].attemptId, "eve");
  const auto new_year = build_delivery_log(guard.connection(), "2027").value();
  // "new" is 23:30 UTC on 31 December 2026, yet its written date puts it in 2027 and in no other
  // year.
  ASSERT_EQ(new_year.size(), 1u);
  EXPECT_EQ(new_year[0].attemptId, "new");
}

}  // namespace
}  // namespace moraven::receipts
