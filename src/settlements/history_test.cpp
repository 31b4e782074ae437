/*
 * Tests how payment histories are ordered, how dated entries are found and how the replay combines
 * histories with receipt conflicts. The ordering tests work on events in memory with short ids
 * such as a and b, and the ordered helper starts each run from an empty state. The replay tests
 * use a workspace database and take receipts and their journal conflicts from `fixed_`, whose
 * counter tells how often those conflicts were read.
 */
#include "settlements/history.hpp"

#include <gtest/gtest.h>

#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/test_support.hpp"

namespace moraven::settlements {
namespace {

using namespace testing_support;

// kReceipt sorts before kOther, 7 before 8, which decides the order in which the histories are
// walked.
const std::string kReceipt = "7e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
const std::string kOther = "8e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";

// The date is the same throughout, so the amount alone tells the settlements of a test apart.
Settlement paid(std::int64_t cents) { return paid_by({payment("2026-03-02", cents)}); }

PaymentConflict incomplete(const std::string& receipt_id) {
  return payment_conflict({receipt_id}, "core-receipts.paymentHistoryIncomplete");
}

// TRY returns the error in place of the state, so a test never sees one that was filled only in
// part.
Result<SettlementState> ordered(const std::vector<PaymentEvent>& events) {
  SettlementState state;
  TRY(order_payment_history(events, state));
  return state;
}

// Success becomes an empty string, so a comparison with an expected message also fails when the
// ordering unexpectedly succeeds.
std::string failure_of(const Result<SettlementState>& result) { return result ? "" : result.error(); }

TEST(OrderPaymentHistory, a_chain_has_its_last_event_as_the_one_head) {
  const Settlement latest = paid(500);
  // Event b names a, so b is the only head. Its settlement replaces the earlier one: 500 cents
  // count, not 600.
  auto state = ordered({event("a", kReceipt, {}, paid(100)), event("b", kReceipt, {"a"}, latest)}).value();
  EXPECT_TRUE(state.conflicts.empty());
  EXPECT_EQ(state.settlements.at(kReceipt), latest);
  EXPECT_EQ(state.versions.at(kReceipt), std::vector<std::string>{"b"});
}

TEST(OrderPaymentHistory, two_branches_of_one_version_are_a_conflict_without_settlement) {
  // Two devices changed the same version; the loader's order is kept apart
  // from the version order.
  auto state = ordered({event("a", kReceipt, {}, paid(100)), event("c", kReceipt, {"a"}, paid(300)),
                        event("b", kReceipt, {"a"}, paid(200))})
                   .value();
  EXPECT_EQ(state.conflicts, std::vector<PaymentConflict>{incomplete(kReceipt)});
  // The German text is checked against the translation itself, because the expected conflict above
  // is made by the same function as the one in the state.
  EXPECT_EQ(state.conflicts.front().baseMessage,
            i18n::translate(i18n::Language::de, "core-receipts.paymentHistoryIncomplete"));
  EXPECT_FALSE(state.settlements.contains(kReceipt));
  // The input has c before b, yet the versions come out sorted.
  EXPECT_EQ(state.versions.at(kReceipt), (std::vector<std::string>{"b", "c"}));
}

TEST(OrderPaymentHistory, a_merge_event_naming_both_heads_settles_a_diverged_history) {
  const Settlement merged = paid(250);
  // The three events of a diverged history plus d, which names both heads. Now a, b and c are all
  // named and d is left as the only head.
  auto state = ordered({event("a", kReceipt, {}, paid(100)), event("b", kReceipt, {"a"}, paid(200)),
                        event("c", kReceipt, {"a"}, paid(300)), event("d", kReceipt, {"b", "c"}, merged)})
                   .value();
  EXPECT_TRUE(state.conflicts.empty());
  EXPECT_EQ(state.settlements.at(kReceipt), merged);
  EXPECT_EQ(state.versions.at(kReceipt), std::vector<std::string>{"d"});
}

TEST(OrderPaymentHistory, a_parent_that_is_not_loaded_is_a_conflict_even_with_one_head) {
  auto state = ordered({event("b", kReceipt, {"a"}, paid(200))}).value();
  EXPECT_EQ(state.conflicts, std::vector<PaymentConflict>{incomplete(kReceipt)});
  EXPECT_FALSE(state.settlements.contains(kReceipt));
  // The version is kept despite the conflict, so that a later event can name b as its parent.
  EXPECT_EQ(state.versions.at(kReceipt), std::vector<std::string>{"b"});
}

TEST(OrderPaymentHistory, a_parent_of_another_receipt_links_nothing) {
  // The other receipt's event is loaded, so nothing is missing; the link is
  // ignored and both histories stand alone.
  auto state = ordered({event("a", kOther, {}, paid(100)), event("b", kReceipt, {"a"}, paid(200))}).value();
  // Neither history is incomplete, and a stays the head of its own receipt although an event of
  // the other receipt names it.
  EXPECT_TRUE(state.conflicts.empty());
  EXPECT_EQ(state.versions.at(kOther), std::vector<std::string>{"a"});
  EXPECT_EQ(state.versions.at(kReceipt), std::vector<std::string>{"b"});
}

TEST(OrderPaymentHistory, a_cycle_fails_the_whole_state) {
  // The history of kOther is in order, but the cycle of kReceipt leaves no result for either.
  const std::vector<PaymentEvent> events = {event("x", kOther, {}, paid(100)), event("a", kReceipt, {"b"}),
                                            event("b", kReceipt, {"a"})};
  // Each of a and b waits for the other, so neither is ever ready and 0 of the 2 events are
  // processed.
  EXPECT_EQ(failure_of(ordered(events)), message("core-receipts.paymentHistoryCycle"));
  // A cycle below a proper head is found too.
  EXPECT_EQ(failure_of(ordered({event("a", kReceipt, {"b"}), event("b", kReceipt, {"a"}), event("c", kReceipt, {"a"})})),
            message("core-receipts.paymentHistoryCycle"));
}

TEST(OrderPaymentHistory, a_parent_named_twice_is_one_link_and_a_self_parent_a_cycle) {
  const Settlement latest = paid(300);
  auto state = ordered({event("a", kReceipt, {}, paid(100)), event("b", kReceipt, {"a", "a"}, latest)}).value();
  EXPECT_TRUE(state.conflicts.empty());
  EXPECT_EQ(state.settlements.at(kReceipt), latest);
  // An event that names itself waits for its own processing and never becomes ready.
  EXPECT_EQ(failure_of(ordered({event("a", kReceipt, {"a"})})), message("core-receipts.paymentHistoryCycle"));
}

TEST(OrderPaymentHistory, an_event_id_that_repeats_within_a_history_cannot_be_ordered) {
  // Only a damaged database or a vault's events can bring one id twice.
  const std::vector<PaymentEvent> events = {event("a", kReceipt, {}, paid(100)), event("b", kReceipt, {"a"}, paid(200)),
                                            event("b", kReceipt, {"a"}, paid(200))};
  // The repeated id sends the list to the walk by ids. It processes a and b once each, 2 of 3
  // events, and the shortfall is reported as a cycle although no link runs in a circle.
  EXPECT_EQ(failure_of(ordered(events)), message("core-receipts.paymentHistoryCycle"));
}

TEST(OrderPaymentHistory, histories_come_in_receipt_order_whatever_the_input_order) {
  const Settlement latest = paid(400);
  // The events of the two receipts alternate. For kReceipt, b names x, which is not loaded, so a
  // and b are both heads and the history is incomplete as well; the two causes still give one
  // conflict. For kOther, c and d form a chain that ends in d.
  auto state = ordered({event("c", kOther, {}, paid(300)), event("a", kReceipt, {}, paid(100)),
                        event("d", kOther, {"c"}, latest), event("b", kReceipt, {"x"}, paid(200))})
                   .value();
  EXPECT_EQ(state.conflicts, std::vector<PaymentConflict>{incomplete(kReceipt)});
  EXPECT_EQ(state.versions.at(kReceipt), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(state.versions.at(kOther), std::vector<std::string>{"d"});
  EXPECT_EQ(state.settlements.at(kOther), latest);
}

TEST(OrderPaymentHistory, a_head_with_an_empty_settlement_leaves_only_the_version) {
  // The empty settlement of b takes back the 100 cents of a. It is a proper head and no conflict,
  // so only the version remains.
  auto state = ordered({event("a", kReceipt, {}, paid(100)), event("b", kReceipt, {"a"}, Settlement{})}).value();
  EXPECT_TRUE(state.conflicts.empty());
  EXPECT_FALSE(state.settlements.contains(kReceipt));
  EXPECT_EQ(state.versions.at(kReceipt), std::vector<std::string>{"b"});
}

// The receipts and their conflicts come from `fixed_`, the payment events from the workspace
// database or directly from the test.
class SettlementReplay : public WorkspaceTest {
 protected:
  FixedReads fixed_;
};

TEST(DatedItemInRange, every_event_of_the_receipt_counts_and_both_ends_are_inside) {
  const std::vector<PaymentEvent> events = {event("a", kReceipt, {}, paid_by({payment("2025-03-31", 100)})),
                                            event("b", kReceipt, {"a"}, paid_by({payment("2025-04-01", 100)})),
                                            event("c", kOther, {}, paid_by({payment("2025-03-15", 100)}))};
  // A range of a single day, which matches only if both ends are inside. The hit is in event a,
  // although b has replaced it as the current settlement.
  EXPECT_TRUE(has_dated_item_in_range(events, kReceipt, "2025-03-31", "2025-03-31"));
  EXPECT_TRUE(has_dated_item_in_range(events, kReceipt, "2025-04-01", "2025-04-30"));
  // Event c is dated 15 March and lies in this range, but it belongs to the other receipt and must
  // not count.
  EXPECT_FALSE(has_dated_item_in_range(events, kReceipt, "2025-03-01", "2025-03-30"));
  EXPECT_FALSE(has_dated_item_in_range({}, kReceipt, "2025-01-01", "2025-12-31"));
}

TEST_F(SettlementReplay, without_payment_events_the_receipt_journal_is_not_read) {
  fixed_.receipts = {receipt(kReceipt, 119)};
  // Set although no conflict is expected: with no payment events in the database this list must
  // have no effect.
  fixed_.conflicted = {kReceipt};
  auto state = build_settlement_state(db(), fixed_.receipts, fixed_.reads()).value();
  EXPECT_TRUE(state.conflicts.empty());
  EXPECT_TRUE(state.settlements.empty());
  EXPECT_TRUE(state.versions.empty());
  EXPECT_TRUE(state.paymentSummaries.empty());
  EXPECT_EQ(fixed_.conflict_reads, 0);
}

TEST_F(SettlementReplay, receipts_with_payments_and_a_journal_conflict_get_one_extra_conflict) {
  const std::string third = "9e1c2d3b-4a5f-4b6c-8d7e-9f0a1b2c3d4e";
  fixed_.receipts = {receipt(kReceipt, 1), receipt(kOther, 2), receipt(third, 3)};
  // The third receipt has a journal conflict but no payments, so it is missing from the result.
  // The other two are expected with kReceipt first, the reverse of their order here.
  fixed_.conflicted = {third, kOther, kReceipt};
  const std::vector<PaymentEvent> events = {event("e1", kReceipt, {}, paid(100)), event("e2", kOther, {}, paid(200))};
  // Without a list of conflicted receipts, given as nullopt, the replay reads the conflicts
  // itself, which the counter confirms below.
  auto state = replay_settlements(db(), fixed_.receipts, fixed_.reads(), std::nullopt, events).value();
  EXPECT_EQ(state.conflicts,
            std::vector<PaymentConflict>{payment_conflict({kReceipt, kOther}, "core-receipts.receiptConflict")});
  EXPECT_EQ(fixed_.conflict_reads, 1);

  // A list handed in is used as it is.
  auto cached = replay_settlements(db(), fixed_.receipts, fixed_.reads(), ConflictedReceipts{kOther}, events).value();
  // Only kOther is reported although `fixed_` still lists all three receipts, and the counter
  // stays at the 1 of the first replay.
  EXPECT_EQ(cached.conflicts,
            std::vector<PaymentConflict>{payment_conflict({kOther}, "core-receipts.receiptConflict")});
  EXPECT_EQ(fixed_.conflict_reads, 1);
}

TEST_F(SettlementReplay, the_cached_state_reads_the_journal_conflicts_once_while_nothing_changes) {
  fixed_.receipts = {receipt(kReceipt, 1)};
  ASSERT_TRUE(store_payment_event(db(), event("5d0c6a4e-8f0b-4c1e-9a2b-1c3d4e5f6a7b", kReceipt, {}, paid(100)),
                                  std::nullopt));
  // The first round builds the state and reads the conflicts; the second has to be answered from
  // the cache, or the counter would reach 2.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(cached_settlement_state(workspace_.storage(), db(), fixed_.receipts, fixed_.reads()));
  EXPECT_EQ(fixed_.conflict_reads, 1);
}

TEST_F(SettlementReplay, settlement_of_receipt_gives_the_current_settlement_or_none) {
  fixed_.receipts = {receipt(kReceipt, 1), receipt(kOther, 2)};
  const Settlement current = paid(100);
  ASSERT_TRUE(store_payment_event(db(), event("5d0c6a4e-8f0b-4c1e-9a2b-1c3d4e5f6a7b", kReceipt, {}, current),
                                  std::nullopt));
  // Whole results are compared, so a failed read cannot pass for a receipt without payments: that
  // case is a success holding nullopt.
  EXPECT_EQ(settlement_of_receipt(db(), kReceipt, fixed_.reads()), Result<std::optional<Settlement>>(current));
  EXPECT_EQ(settlement_of_receipt(db(), kOther, fixed_.reads()), Result<std::optional<Settlement>>(std::nullopt));
}

}  // namespace
}  // namespace moraven::settlements
