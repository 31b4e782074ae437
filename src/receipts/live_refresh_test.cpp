// The readers' shared settlements, brought up to date after each change of
// a few rows, equal what a fresh read of all receipts and a replay of all
// payment events make: generated books full of ties between receipts, and
// random writes of every kind one after another (receipt rows changed in
// place, moved, added, trashed, restored and deleted, payment events added
// and marked exported, damaged rows, journal conflicts, rollbacks).
// Here beside the receipt rows, which the settlements read.

#include <gtest/gtest.h>


#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "receipts/random_books_test_support.hpp"
#include "settlements/test_support.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::receipts {
namespace {

using testing_books::RandomBooks;

using settlements::SettlementState;

using settlements::testing_support::expect_same_state;

TEST(SharedSettlements, brought_up_to_date_after_random_writes_equal_a_fresh_replay_of_all) {
  moraven::testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(guard);
  auto& db = guard->connection();
  const settlements::ReceiptReads& reads = settlement_reads();
  int compared = 0;
  int refreshed = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const char* table : {"payment_events", "receipts", "sync_events"})
      ASSERT_TRUE(db.run(std::string("DELETE FROM ") + table));
    RandomBooks books(db, seed);
    books.make();
    auto shared = settlements::cached_live_settlements(workspace.storage(), db, reads);
    for (int step = 0; step < 12; ++step) {
      const std::string write = books.write();
      SCOPED_TRACE("write " + std::to_string(step) + ": " + write);
      // The receipt-journal conflicts are made anew by every replay of all,
      // and kept by the shared state only when it was brought up to date.
      std::shared_ptr<const settlements::ConflictedReceipts> conflicted_before;
      if (shared && (*shared)->index) conflicted_before = (*shared)->index->conflicted;
      shared = {};
      shared = settlements::cached_live_settlements(workspace.storage(), db, reads);
      auto receipts = list_live_receipts(db);
      ASSERT_TRUE(receipts);
      auto full = settlements::build_settlement_state(db, *receipts, reads);
      ASSERT_EQ(shared.has_value(), full.has_value());
      if (!full) continue;  // a history made cyclic fails every replay alike
      EXPECT_EQ((*shared)->receipts, *receipts);
      expect_same_state((*shared)->state, *full);
      ++compared;
      if (write != "journal" && (*shared)->index && (*shared)->index->conflicted == conflicted_before) ++refreshed;
    }
  }
  EXPECT_GT(compared, 500);
  // Most writes change a few rows in place.
  EXPECT_GT(refreshed, compared / 3);
}

}  // namespace
}  // namespace moraven::receipts
