// The readers' shared settlements, brought up to date after each change of
// a few rows, equal what a fresh read of all receipts and a replay of all
// payment events make: generated books full of ties between receipts, and
// random writes of every kind one after another (receipt rows changed in
// place, moved, added, trashed, restored and deleted, payment events added
// and marked exported, damaged rows, journal conflicts, rollbacks).
// Here beside the receipt rows, which the settlements read.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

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

// The published part of `of` apart from the given receipts.
settlements::ReceiptSettlements apart_from(const settlements::ReceiptSettlements& of,
                                           const settlements::TiedIds& receipt_ids) {
  settlements::ReceiptSettlements rest;
  for (const auto& row : of.receiptPayments)
    if (!receipt_ids.contains(row.receiptId)) rest.receiptPayments.push_back(row);
  for (const auto& [id, settlement] : of.settlements)
    if (!receipt_ids.contains(id)) rest.settlements.emplace(id, settlement);
  for (const auto& [id, heads] : of.settlementVersions)
    if (!receipt_ids.contains(id)) rest.settlementVersions.emplace(id, heads);
  return rest;
}

TEST(SharedSettlements, brought_up_to_date_after_random_writes_equal_a_fresh_replay_of_all) {
  moraven::testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(guard);
  auto& db = guard->connection();
  const settlements::ReceiptReads& reads = settlement_reads();
  int compared = 0;
  int refreshed = 0;
  int followed = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const char* table : {"payment_events", "receipts", "sync_events"})
      ASSERT_TRUE(db.run(std::string("DELETE FROM ") + table));
    RandomBooks books(db, seed);
    books.make();
    auto shared = settlements::cached_live_settlements(workspace.storage(), db, reads);
    auto compare_after = [&](const std::string& write) {
      SCOPED_TRACE("write: " + write);
      // The receipt-journal conflicts are made anew by every replay of all,
      // and kept by the shared state only when it was brought up to date.
      std::shared_ptr<const settlements::ConflictedReceipts> conflicted_before;
      std::uint64_t generation_before = 0;
      settlements::ReceiptSettlements published_before;
      if (shared && (*shared)->index) {
        conflicted_before = (*shared)->index->conflicted;
        generation_before = (*shared)->index->generation;
        published_before = settlements::receipt_settlements((*shared)->state);
      }
      shared = {};
      shared = settlements::cached_live_settlements(workspace.storage(), db, reads);
      auto receipts = list_live_receipts(db);
      ASSERT_TRUE(receipts);
      auto full = settlements::build_settlement_state(db, *receipts, reads);
      ASSERT_EQ(shared.has_value(), full.has_value());
      if (!full) return;  // a history made cyclic fails every replay alike
      EXPECT_EQ((*shared)->receipts, *receipts);
      expect_same_state((*shared)->state, *full);
      ++compared;
      if (write != "journal" && (*shared)->index && (*shared)->index->conflicted == conflicted_before) ++refreshed;
      // A state brought up to date from the one before changed nothing of
      // the receipts it does not name; one kept as it was has its number.
      const auto& index = (*shared)->index;
      ASSERT_TRUE(index);
      EXPECT_NE(index->generation, 0U);
      if (index->generation == generation_before) {
        EXPECT_EQ(settlements::receipt_settlements((*shared)->state), published_before);
      } else if (generation_before != 0 && index->changedFrom == generation_before) {
        EXPECT_EQ(apart_from(settlements::receipt_settlements((*shared)->state), index->changed),
                  apart_from(published_before, index->changed));
        ++followed;
      }
    };
    // Whether a write is followed by another of the same receipt, drawn
    // apart from the books.
    std::mt19937 again(seed);
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      compare_after(books.write());
      if (std::uniform_int_distribution<int>(0, 2)(again) == 0) compare_after(books.write_again());
    }
  }
  EXPECT_GT(compared, 500);
  // Most writes change a few rows in place.
  EXPECT_GT(refreshed, compared / 3);
  EXPECT_GT(followed, compared / 3);
}

// A payment event that another receipt's history names before it arrives
// ties that receipt to its own when it comes, also right after a change of
// its own receipt, whose group the shared state remembers.
TEST(SharedSettlements, an_event_another_history_waits_for_ties_that_receipt_when_it_comes) {
  moraven::testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(guard);
  auto& db = guard->connection();
  const settlements::ReceiptReads& reads = settlement_reads();
  RandomBooks books(db, 3);
  std::vector<records::Receipt> receipts;
  for (const char* vendor : {"Omega GmbH", "Sigma KG"}) {
    records::Receipt receipt = books.make_receipt();
    receipt.vendor = vendor;
    receipt.partnerId.reset();
    receipt.cancelsReceiptId.reset();
    receipt.invoiceData.reset();
    ASSERT_TRUE(write_receipt_row(db, receipt, std::nullopt));
    receipts.push_back(std::move(receipt));
  }
  const records::Receipt& own = receipts[0];
  const records::Receipt& waiting = receipts[1];
  auto store = [&](const std::string& event_id, const records::Receipt& receipt, std::vector<std::string> parents) {
    const records::PaymentEvent event{
        .eventId = event_id,
        .deviceId = "5c1d7e2a-8f3b-4a6c-9d0e-1f2a3b4c5d6e",
        .occurredAt = "2026-03-01T10:00:00+00:00",
        .change = records::SettlementSet{.receiptId = receipt.id,
                                         .parents = std::move(parents),
                                         .settlement = {.entries = {books.make_entry(receipt)}}}};
    ASSERT_TRUE(settlements::store_payment_event(db, event, std::nullopt));
  };
  auto expect_as_replayed = [&] {
    auto shared = settlements::cached_live_settlements(workspace.storage(), db, reads);
    auto live = list_live_receipts(db);
    ASSERT_TRUE(shared && live);
    auto full = settlements::build_settlement_state(db, *live, reads);
    ASSERT_TRUE(full);
    expect_same_state((*shared)->state, *full);
  };
  const std::string awaited = database::new_uuid_v4();
  expect_as_replayed();
  store(database::new_uuid_v4(), waiting, {awaited});
  expect_as_replayed();
  records::Receipt noted = own;
  noted.notes = "changed";
  ASSERT_TRUE(write_receipt_row(db, noted, std::nullopt));
  expect_as_replayed();
  store(awaited, own, {});
  expect_as_replayed();
}

// Expenses are replayed together only by the part they play among their
// partner's: a change of a paid expense reaches the partly paid one whose
// open part it may replace (and every expense that may replace that part),
// a new invoice number reaches the credit that names it and the discounted
// expenses that credit may correct; another partner's expenses stay apart.
TEST(SharedSettlements, a_change_reaches_the_expenses_of_the_partner_that_depend_on_it) {
  moraven::testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(guard);
  auto& db = guard->connection();
  const settlements::ReceiptReads& reads = settlement_reads();
  const auto expense = testing_books::plain_expense;
  std::vector<records::Receipt> receipts = {
      expense("Omega GmbH", "A-1", 119, 19, "2026-02-10"),   // paid in part
      expense("Omega GmbH", "A-2", 69, 11.02, "2026-02-01"),  // its open part's amount, paid
      expense("Omega GmbH", "A-3", 50, 7.98, "2026-02-02"),   // may replace it too
      expense("Sigma KG", "B-1", 100, 15.97, "2026-02-03"),   // discounted
      expense("Sigma KG", "B-2", -90, -14.37, "2026-02-04"),  // a credit naming B-7
      expense("Sigma KG", "B-3", 50, 7.98, "2026-02-05"),     // numbered B-7 later
  };
  receipts[4].extractionSource = "zugferd";
  receipts[4].extractedText = "Gutschrift\nBezug auf Rechnung: B-7\n";
  for (const records::Receipt& r : receipts) ASSERT_TRUE(write_receipt_row(db, r, std::nullopt));
  std::map<std::string, std::vector<std::string>> heads;
  auto pay = [&](const records::Receipt& r, std::vector<records::Entry> entries) {
    const records::PaymentEvent event{
        .eventId = database::new_uuid_v4(),
        .deviceId = "5c1d7e2a-8f3b-4a6c-9d0e-1f2a3b4c5d6e",
        .occurredAt = "2026-03-01T10:00:00+00:00",
        .change = records::SettlementSet{
            .receiptId = r.id, .parents = heads[r.id], .settlement = {.entries = std::move(entries)}}};
    ASSERT_TRUE(settlements::store_payment_event(db, event, std::nullopt));
    heads[r.id] = {event.eventId};
  };
  const auto entry = testing_books::entry_of;
  using records::EntryKind;
  pay(receipts[0], {entry(EntryKind::payment, 5000)});
  pay(receipts[1], {entry(EntryKind::payment, 6900)});
  pay(receipts[2], {entry(EntryKind::payment, 5000)});
  pay(receipts[3], {entry(EntryKind::payment, 8000), entry(EntryKind::discount, 2000)});
  auto expect_as_replayed = [&](const std::set<std::string>& replayed, const std::set<std::string>& apart) {
    auto shared = settlements::cached_live_settlements(workspace.storage(), db, reads);
    auto live = list_live_receipts(db);
    ASSERT_TRUE(shared && live);
    auto full = settlements::build_settlement_state(db, *live, reads);
    ASSERT_TRUE(full);
    expect_same_state((*shared)->state, *full);
    ASSERT_TRUE((*shared)->index);
    for (const std::string& id : replayed) EXPECT_TRUE((*shared)->index->changed.contains(id)) << id;
    for (const std::string& id : apart) EXPECT_FALSE((*shared)->index->changed.contains(id)) << id;
  };
  const std::set<std::string> omega = {receipts[0].id, receipts[1].id, receipts[2].id};
  const std::set<std::string> sigma = {receipts[3].id, receipts[4].id, receipts[5].id};
  expect_as_replayed({}, {});
  pay(receipts[1], {});  // the open part of A-1 is no longer replaced
  expect_as_replayed(omega, sigma);
  pay(receipts[1], {entry(EntryKind::payment, 6900)});
  expect_as_replayed(omega, sigma);
  records::Receipt numbered = receipts[5];
  numbered.invoiceNumber = "B-7";  // the credit now corrects B-7 alone
  ASSERT_TRUE(write_receipt_row(db, numbered, std::nullopt));
  expect_as_replayed({receipts[5].id, receipts[4].id}, omega);
}

}  // namespace
}  // namespace moraven::receipts
