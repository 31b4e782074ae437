// The payment dialog's context read from the receipts tied to its receipt
// equals the one read with lookups over every live receipt, when it is first
// opened after a change and when it is opened again: generated books after
// random writes, every receipt with payments or in the list, and an id of no
// receipt.

#include "payments/context.hpp"

#include <gtest/gtest.h>

#include "payments/lookups.hpp"
#include "receipts/random_books_test_support.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/json.hpp"
#include "settlements/replay.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::payments {
namespace {

TEST(PaymentContext, read_from_the_receipts_tied_to_it_equals_one_read_with_lookups_of_all) {
  moraven::testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(guard);
  auto& db = guard->connection();
  const settlements::ReceiptReads& reads = receipts::settlement_reads();
  const auto settings = workspace::load_workspace_state(db, workspace.root());
  ASSERT_TRUE(settings) << settings.error();
  int compared = 0;
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const char* table : {"payment_events", "receipts", "sync_events"})
      ASSERT_TRUE(db.run(std::string("DELETE FROM ") + table));
    receipts::testing_books::RandomBooks books(db, seed);
    books.make();
    for (int step = 0; step < 6; ++step) {
      const std::string write = books.write();
      SCOPED_TRACE("write " + std::to_string(step) + ": " + write);
      auto live = settlements::cached_live_settlements(workspace.storage(), db, reads);
      if (!live) continue;  // a history made cyclic fails every reader alike
      const LiveLookups all{.live = *live,
                            .lookups = std::make_shared<const PaymentLookups>(payment_lookups_of(*live))};
      std::vector<std::string> ids{database::new_uuid_v4()};
      for (const auto& receipt : (*live)->receipts) ids.push_back(receipt.id);
      for (const auto& [id, heads] : (*live)->state.versions) ids.push_back(id);
      for (const std::string& id : ids) {
        auto tied = shared_payment_context(workspace.storage(), db, id, workspace.root(), reads);
        auto whole = build_payment_context(db, all, id, *settings, reads);
        ASSERT_EQ(tied.has_value(), whole.has_value());
        if (!whole) continue;
        EXPECT_EQ(records::write_json(*tied), records::write_json(*whole)) << id;
        // Opened again on the same books, from the lookups kept for it.
        auto again = shared_payment_context(workspace.storage(), db, id, workspace.root(), reads);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(records::write_json(*again), records::write_json(*whole)) << id;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace moraven::payments
