/*
 * Runs the whole projection over one or two receipts and checks the rows and conflicts it leaves
 * in the state. `projected` builds the state from receipts and settlements, and `row_of` picks one
 * receipt's row out of it. Receipts take their gross in whole currency units while entries take
 * cents, so a receipt of 119 is paid by 11900.
 */
#include "settlements/projection.hpp"

#include <gtest/gtest.h>

#include "settlements/history.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

const std::string kA = "a0000000-0000-4000-8000-000000000001";
// Sorts after kA, which fixes the order of the two ids in a conflict that names both.
const std::string kB = "b0000000-0000-4000-8000-000000000002";

// The state of settled receipts, as the replay leaves it for the projection.
SettlementState projected(const std::vector<Receipt>& receipts, std::map<std::string, Settlement> settlements,
                          std::map<std::string, std::int64_t> sent_reminders = {}) {
  SettlementState state;
  // Each settled receipt gets one version, so a row without versions belongs to a receipt that had
  // no settlement.
  for (auto& [id, settlement] : settlements) {
    state.versions[id] = {"head-of-" + id};
    state.settlements[id] = std::move(settlement);
  }
  FixedReads fixed{.sent_reminders = std::move(sent_reminders)};
  // Partners are the same here when the vendor text is equal.
  project_settlements(receipts, state, fixed.reads(), [](const Receipt& a, const Receipt& b) { return a.vendor == b.vendor; });
  return state;
}

// A missing row fails the test but yields an empty row, so the checks that follow read no null
// pointer. The reference otherwise leads into `state`, which must outlive it.
const ReceiptPaymentSummary& row_of(const SettlementState& state, const std::string& id) {
  const ReceiptPaymentSummary* row = payment_summary_for(state, id);
  EXPECT_NE(row, nullptr) << id;
  static const ReceiptPaymentSummary none;
  return row != nullptr ? *row : none;
}

// An income receipt with invoice data and a document path. The cancellation below has no
// settlement and gets its row by counting as an issued invoice with a document.
Receipt issued(std::string id, double gross) {
  Receipt r = receipt(std::move(id), gross, "income");
  r.invoiceData = records::Value(records::Object{});
  r.originalPath = "Belege/rechnung.pdf";
  return r;
}

TEST(PaymentRows, one_payment_of_the_whole_amount_is_a_simple_full_payment) {
  auto state = projected({receipt(kA, 119)}, {{kA, paid_by({payment("2026-03-02", 11900)})}});
  const auto& row = row_of(state, kA);
  EXPECT_TRUE(row.simple);
  EXPECT_EQ(row.paymentDate, "2026-03-02");
  EXPECT_EQ(row.paidAmountCents, 11900);
  EXPECT_EQ(row.remainingAmountCents, 0);
  EXPECT_EQ(row.paymentCount, 1u);
  EXPECT_EQ(row.versions, std::vector<std::string>{"head-of-" + kA});
  EXPECT_TRUE(state.conflicts.empty());
}

TEST(PaymentRows, a_partial_payment_leaves_the_rest_open_without_payment_date) {
  auto state = projected({receipt(kA, 119)}, {{kA, paid_by({payment("2026-03-02", 5000)})}});
  const auto& row = row_of(state, kA);
  EXPECT_FALSE(row.simple);
  EXPECT_EQ(row.paymentDate, std::nullopt);
  // 11900 expected less 5000 paid.
  EXPECT_EQ(row.remainingAmountCents, 6900);
}

TEST(PaymentRows, contradicting_settlements_keep_a_row_but_are_not_evaluated) {
  auto financing = [](std::int64_t cents) { return entry(EntryKind::financing, "2026-03-01", cents); };
  auto repayment = [](std::string date, std::int64_t cents) { return entry(EntryKind::repayment, date, cents); };
  struct Case {
    std::string name;
    Settlement settlement;
  };
  // Each case breaks one rule against a gross of 11900. The two financings add up to exactly
  // 11900, so that their number alone contradicts, and the repayment of February is walked before
  // the payout of March, when nothing has been financed yet.
  const std::vector<Case> cases = {
      {"paid above the gross amount", paid_by({payment("2026-03-02", 12000)})},
      {"a payment of the wrong sign", paid_by({payment("2026-03-02", -100)})},
      {"a repayment before the payout",
       Settlement{.entries = {repayment("2026-02-01", 100), financing(11900)}, .lender = "Hausbank"}},
      {"two financings", Settlement{.entries = {financing(5000), financing(6900)}, .lender = "Hausbank"}},
      {"a financing without lender", Settlement{.entries = {financing(11900)}}},
  };
  for (const Case& c : cases) {
    auto state = projected({receipt(kA, 119)}, {{kA, c.settlement}});
    const auto& row = row_of(state, kA);
    EXPECT_TRUE(row.conflicted) << c.name;
    EXPECT_FALSE(row.simple) << c.name;
    EXPECT_EQ(row.paymentDate, std::nullopt) << c.name;
    EXPECT_EQ(state.conflicts, std::vector<PaymentConflict>{payment_conflict({kA}, "core-receipts.paymentsContradictory")})
        << c.name;
  }
}

TEST(PaymentRows, reminder_charges_count_up_to_those_of_the_sent_reminders) {
  Entry with_charges = payment("2026-03-02", 11900);
  with_charges.reminderCents = 500;
  const Settlement settlement = paid_by({with_charges});
  // The temporary state lives to the end of the statement, long enough to read a field of its row.
  // A charge of 500 passes at a limit of 500 and contradicts at 499 or with no sent reminder.
  EXPECT_FALSE(row_of(projected({receipt(kA, 119)}, {{kA, settlement}}, {{kA, 500}}), kA).conflicted);
  EXPECT_EQ(row_of(projected({receipt(kA, 119)}, {{kA, settlement}}, {{kA, 500}}), kA).reminderCents, 500);
  EXPECT_TRUE(row_of(projected({receipt(kA, 119)}, {{kA, settlement}}, {{kA, 499}}), kA).conflicted);
  EXPECT_TRUE(row_of(projected({receipt(kA, 119)}, {{kA, settlement}}), kA).conflicted);
}

TEST(PaymentRows, one_entry_in_two_settlements_makes_both_receipts_contradict) {
  // Copying the entry keeps its id. Its 1000 cents fit either receipt of 10.00, so the shared id
  // is the only contradiction.
  const Entry shared = payment("2026-03-02", 1000);
  auto state = projected({receipt(kA, 10), receipt(kB, 10)}, {{kA, paid_by({shared})}, {kB, paid_by({shared})}});
  EXPECT_EQ(state.conflicts,
            std::vector<PaymentConflict>{payment_conflict({kA, kB}, "core-receipts.paymentsContradictory")});
  EXPECT_TRUE(row_of(state, kA).conflicted);
  EXPECT_TRUE(row_of(state, kB).conflicted);
}

TEST(PaymentRows, a_final_invoice_counts_its_deducted_advance_as_a_payment) {
  // 1,190.00 deducting an advance of 595.00 paid earlier, the rest received later.
  Receipt final_invoice = issued(kA, 1190);
  Receipt advance = issued(kB, 595);
  Settlement final_settlement = paid_by({payment("2026-05-20", 59500)});
  final_settlement.advances = {kB};
  auto state = projected({final_invoice, advance},
                         {{kA, final_settlement}, {kB, paid_by({payment("2026-04-10", 59500)})}});
  const auto& row = row_of(state, kA);
  // 59500 of its own payment and 59500 deducted for the advance make up the 119000; the later of
  // the two payment dates becomes the row's.
  EXPECT_EQ(row.paidAmountCents, 119000);
  EXPECT_EQ(row.remainingAmountCents, 0);
  EXPECT_EQ(row.paymentCount, 2u);
  EXPECT_EQ(row.paymentDate, "2026-05-20");
  EXPECT_TRUE(state.conflicts.empty());
}

TEST(PaymentRows, a_foreign_receipt_paid_in_full_has_its_euro_value_only_when_every_payment_has_one) {
  Receipt foreign = receipt(kA, 100);
  foreign.currency = "USD";
  Entry first = payment("2026-03-02", 6000);
  first.eurAmountCents = 5500;
  // Has no euro amount yet, so the first run is paid in full, 6000 and 4000 of 10000, but without
  // a euro value.
  Entry second = payment("2026-03-05", 4000);
  auto without = projected({foreign}, {{kA, paid_by({first, second})}});
  EXPECT_EQ(row_of(without, kA).paymentDate, "2026-03-05");
  EXPECT_EQ(row_of(without, kA).paymentAmountEur, std::nullopt);
  second.eurAmountCents = 3600;
  auto with = projected({foreign}, {{kA, paid_by({first, second})}});
  // 5500 and 3600 euro cents make 91.00.
  EXPECT_EQ(row_of(with, kA).paymentAmountEur, 91.0);
}

TEST(PaymentRows, a_cancellation_is_expected_to_refund_what_was_paid_less_the_discount) {
  // A cancelled invoice of 500.00 that received 400.00 and a discount of 20.00.
  Receipt invoice = issued(kA, 500);
  Receipt cancellation = issued(kB, -500);
  cancellation.cancelsReceiptId = kA;
  auto state = projected(
      {invoice, cancellation},
      {{kA, paid_by({payment("2026-03-02", 40000), entry(EntryKind::discount, "2026-03-02", 2000)})}});
  const auto& row = row_of(state, kB);
  EXPECT_EQ(row.paidAmountCents, 0);
  // The discount is part of the paid total: 42000 paid less 2000 discount leaves 40000 to refund,
  // below the cancelled 50000. Nothing has been paid back, so the whole refund is open.
  EXPECT_EQ(row.remainingAmountCents, -40000);
  EXPECT_TRUE(row.versions.empty());
}

}  // namespace
}  // namespace moraven::settlements
