/*
 * Checks the release of advances against a workspace database: payment events are stored, the
 * release runs, and the log or the state rebuilt from it is compared. The receipts come from a
 * fixed in-memory list, while the events go through the real log.
 */
#include "settlements/advances.hpp"

#include <gtest/gtest.h>

#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

const std::string kFinal = "7e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kFirstAdvance = "8e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kSecondAdvance = "9e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";

class ReleaseAdvances : public WorkspaceTest {
 protected:
  // Goes through the lenient loader, so a row that does not read back would not be counted.
  std::size_t event_count() { return load_payment_events(db()).value().size(); }

  FixedReads fixed_{.receipts = {receipt(kFinal, 2000, "income"), receipt(kFirstAdvance, 500, "income"),
                                 receipt(kSecondAdvance, 500, "income")}};
};

// The first call meets a receipt without a settlement, the second one whose settlement has an
// entry but no advances. The single event counted at the end is the one the test appended itself.
TEST_F(ReleaseAdvances, a_settlement_without_advances_writes_nothing) {
  ASSERT_TRUE(release_receipt_advances(db(), fixed_.reads(), kFinal));
  ASSERT_TRUE(append_payment_event(db(), records::SettlementSet{.receiptId = kFinal,
                                                                .settlement = paid_by({payment("2026-03-02", 100)})}));
  ASSERT_TRUE(release_receipt_advances(db(), fixed_.reads(), kFinal));
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(ReleaseAdvances, one_event_after_the_current_head_keeps_the_entries_and_drops_both_advances) {
  Settlement settlement = paid_by({payment("2026-03-02", 100000)});
  settlement.advances = {kFirstAdvance, kSecondAdvance};
  ASSERT_TRUE(append_payment_event(db(), records::SettlementSet{.receiptId = kFinal, .settlement = settlement}));
  const std::string head = load_payment_events(db()).value().front().eventId;

  ASSERT_TRUE(release_receipt_advances(db(), fixed_.reads(), kFinal));
  auto state = build_settlement_state(db(), fixed_.receipts, fixed_.reads()).value();
  // Comparing with a fresh settlement built from the same entries shows both that the entries
  // survived and that the advance list is empty.
  EXPECT_EQ(state.settlements.at(kFinal), paid_by(settlement.entries));
  // A new head without a conflict shows that the release named the old head as its parent.
  EXPECT_NE(state.versions.at(kFinal), std::vector<std::string>{head});
  EXPECT_TRUE(state.conflicts.empty());
  EXPECT_EQ(event_count(), 2u);
}

}  // namespace
}  // namespace moraven::settlements
