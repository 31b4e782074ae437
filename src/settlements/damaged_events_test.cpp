/*
 * Follows a damaged payment row from the log through the rebuilt state to the payment summary and
 * the deletion guard. One receipt gets a sound event and then damaged rows, a second receipt stays
 * sound throughout. The state must still build, keep the sound receipt's settlement, and hold the
 * damaged receipt as conflicted instead of falling back to its earlier event.
 */
#include <gtest/gtest.h>

#include "settlements/event_log.hpp"
#include "settlements/guards.hpp"
#include "settlements/replay.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

const std::string kDamaged = "7e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kSound = "8e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kDamagedEvent = "1e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";

class DamagedPaymentRow : public WorkspaceTest {
 protected:
  void SetUp() override {
    // This sound event gives the damaged receipt a readable history, so its missing settlement
    // later is due to the damaged row and not to an empty log.
    ASSERT_TRUE(store_payment_event(db(), event(kDamagedEvent, kDamaged, {}, paid_by({payment("2026-03-02", 100)})),
                                    std::nullopt));
    ASSERT_TRUE(store_payment_event(
        db(), event(database::new_uuid_v4(), kSound, {}, paid_by({payment("2026-03-02", 50000)})), std::nullopt));
  }

  // A later row of the receipt's history whose text is damaged.
  void damage(const std::string& payload) {
    // Written with plain SQL because store_payment_event would validate the event first. The fresh
    // row id keeps it from colliding with the stored events.
    ASSERT_TRUE(db().run("INSERT INTO payment_events(event_id, payload_json) VALUES(?1, ?2)",
                         {database::new_uuid_v4(), payload}));
  }

  FixedReads fixed_{.receipts = {receipt(kDamaged, 1), receipt(kSound, 500)}};
};

TEST_F(DamagedPaymentRow, is_left_out_and_binds_its_receipt_as_a_conflict) {
  // Valid JSON whose envelope is intact, but the one entry has nothing except an id, so the event
  // as a whole does not read back.
  const std::string amount_gone = R"({"formatVersion":11,"eventId":")" + kDamagedEvent +
                                  R"(","deviceId":"0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01",)"
                                  R"("occurredAt":"2026-03-01T10:00:00+00:00","change":{"kind":"settlementSet",)"
                                  R"("receiptId":")" + kDamaged + R"(","parents":[],"settlement":{"entries":[{"id":"x"}]}}})";
  // Still JSON, with nothing left but the receipt id in the form named_receipt searches for.
  const std::string all_but_the_receipt = R"({"change":{"receiptId":")" + kDamaged + R"("}})";
  // The damaged rows pile up over the rounds. In the third round two of them name the same
  // receipt, yet one conflict is expected, because the log lists a damaged receipt once.
  for (const std::string& payload : {std::string("{}"), amount_gone, all_but_the_receipt}) {
    damage(payload);
    const auto state = build_settlement_state(db(), fixed_.receipts, fixed_.reads());
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(state->settlements.contains(kSound));
    std::size_t conflicts = 0;
    for (const PaymentConflict& conflict : state->conflicts)
      if (conflict.receiptIds == std::vector<std::string>{kDamaged} &&
          conflict.message == message("core-receipts.paymentEventInvalid"))
        ++conflicts;
    const bool names_receipt = payload != "{}";
    // A payload that is no JSON names no receipt.
    EXPECT_EQ(conflicts, names_receipt ? 1u : 0u) << payload;
    if (!names_receipt) continue;
    // The older sound event is still in the log, but its settlement must not be shown as current
    // while a later row cannot be read.
    EXPECT_FALSE(state->settlements.contains(kDamaged));
    EXPECT_TRUE(receipts_with_payments(*state).contains(kDamaged));
    const ReceiptPaymentSummary* row = payment_summary_for(*state, kDamaged);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->conflicted);
    const std::vector<std::string> ids{kDamaged};
    // With no settlement in the state, deletion has to be refused on the strength of the conflict.
    const Status deletion = ensure_no_payments_before_deletion(db(), fixed_.reads(), ids);
    ASSERT_FALSE(deletion);
    EXPECT_EQ(deletion.error(), message("core-receipts.paymentsBeforeDeletion"));
    // The two events from SetUp are what reads back, however many damaged rows were added.
    EXPECT_EQ(load_payment_events(db()).value().size(), 2u);
  }
}

}  // namespace
}  // namespace moraven::settlements
