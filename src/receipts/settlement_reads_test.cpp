// A replay narrowed to the receipts that one receipt's payment change can
// affect, merged into the state of all before the change, equals a replay
// of all after it: generated books full of ties between receipts (partners
// by id and by name, merged partners, credit notes bound by number,
// cancellations, corrections, advances stated and deducted, set-offs,
// shared entry ids, series, histories with several heads, parents across
// receipts, damaged rows, also rows naming their receipt outside the change,
// and journal conflicts), one change after another as
// each writer of payments makes them, with receipts changed, trashed and
// restored, partners merged and events arriving from another device in
// between, in workspaces made at the current version and migrated from the
// ones before the stored ties and before their shared ones were marked, many
// seeds.

#include "receipts/settlement_reads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "database/schema.hpp"
#include "database/uuid.hpp"
#include "receipts/random_books_test_support.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "settlements/narrowed_replay.hpp"
#include "settlements/partner_roles.hpp"
#include "settlements/replay.hpp"
#include "settlements/test_support.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::receipts {
namespace {

using records::Entry;
using records::EntryKind;
using records::Receipt;
using records::Settlement;
using settlements::SettlementState;

using testing_books::kPartnerIds;

// The writers of payments, by how they change them.
enum class Writer : std::uint8_t { dialog, quick, bank, unlink };

// The generated books with the changes made around and by the writers.
class GeneratedBooks : public testing_books::RandomBooks {
 public:
  using RandomBooks::RandomBooks;

  // What other commands and devices change between two payment changes.
  void change_around() {
    switch (pick(8)) {
      case 0: {  // a receipt edited: another partner, name, number or shape
        Receipt edited = make_receipt();
        Receipt& kept = receipts_[static_cast<std::size_t>(pick(static_cast<int>(receipts_.size())))];
        edited.id = kept.id;
        kept = edited;
        auto written = write_receipt_row(db_, kept, std::nullopt);
        ASSERT_TRUE(written) << written.error();
        break;
      }
      case 1:
        ASSERT_TRUE(db_.run("UPDATE receipts SET deleted_at = '2026-03-02T10:00:00Z' WHERE id = ?1",
                            {any_receipt().id}));
        break;
      case 2:
        ASSERT_TRUE(db_.run("UPDATE receipts SET deleted_at = NULL WHERE deleted_at IS NOT NULL"));
        break;
      case 3: {
        const int from = pick(static_cast<int>(kPartnerIds.size()));
        const int into = pick(static_cast<int>(kPartnerIds.size()));
        store_partner(kPartnerIds[static_cast<std::size_t>(from)],
                      from == into ? std::nullopt : std::optional(kPartnerIds[static_cast<std::size_t>(into)]));
        break;
      }
      case 4: {  // an event of another device, arriving through the vault
        const Receipt& r = any_receipt();
        add_event(r.id, chance(70) ? heads_of(r.id) : std::vector<std::string>{}, make_settlement(r),
                  "2026-03-02T10:00:00.000Z");
        break;
      }
      case 5: {  // a damaged row naming a receipt outside its change, where one may name another
        const std::string change =
            chance(50) ? R"(,"change":{"receiptId":")" + any_receipt().id + R"("})" : std::string();
        ASSERT_TRUE(db_.run("INSERT INTO payment_events(event_id, payload_json) VALUES(?1, ?2)",
                            {database::new_uuid_v4(), R"({"receiptId":")" + any_receipt().id + '"' + change + '}'}));
        break;
      }
      case 6:
        add_journal_conflict(any_receipt().id);
        break;
      default:
        break;
    }
  }

  // One change of a receipt's payments on top of what it has, as a writer
  // makes it: the payment dialog any settlement; the quick payment a single
  // plain payment keeping the id of the current first entry, or none; the
  // bank lines one new payment added to the current entries, or one entry
  // taken away when its bank line is unlinked.
  Settlement change(const Receipt& r, const Settlement& current, Writer writer) {
    Settlement next;
    Entry paid{.id = database::new_uuid_v4(),
               .kind = EntryKind::payment,
               .date = date(),
               .amountCents = static_cast<std::int64_t>(r.grossAmount * 100)};
    switch (writer) {
      case Writer::dialog:
        if (chance(85)) next = make_settlement(r);
        break;
      case Writer::quick:
        if (!current.entries.empty()) paid.id = current.entries.front().id;
        if (chance(80)) next.entries.push_back(std::move(paid));
        break;
      case Writer::bank:
        next = current;
        paid.amountCents /= 2;
        next.entries.push_back(std::move(paid));
        break;
      case Writer::unlink:
        next = current;
        if (!next.entries.empty())
          next.entries.erase(next.entries.begin() + pick(static_cast<int>(next.entries.size())));
        break;
    }
    std::vector<std::string> heads = heads_of(r.id);
    if (chance(15) && !heads.empty()) heads.pop_back();
    add_event(r.id, std::move(heads), next);
    return next;
  }
};

using settlements::testing_support::expect_same_state;

void expect_same_row(const SettlementState& narrowed, const SettlementState& full,
                     const std::string& receipt_id) {
  const auto* narrowed_row = settlements::payment_summary_for(narrowed, receipt_id);
  const auto* full_row = settlements::payment_summary_for(full, receipt_id);
  ASSERT_EQ(narrowed_row == nullptr, full_row == nullptr);
  if (full_row) {
    EXPECT_EQ(*narrowed_row, *full_row);
  }
}

// The stored ties of a workspace as the step from the version before them
// leaves it: the receipts and events are there, the ties not yet.
void migrate_to_stored_ties(database::Connection& db) {
  for (const char* trigger : {"settlement_ties_receipt_added", "settlement_ties_receipt_changed",
                              "settlement_ties_receipt_removed", "settlement_ties_event_added",
                              "settlement_ties_event_changed", "settlement_ties_partner_merged",
                              "settlement_ties_merged_partner_added", "settlement_ties_merged_partner_removed"})
    ASSERT_TRUE(db.execute("DROP TRIGGER " + std::string(trigger)));
  ASSERT_TRUE(db.execute("DROP TABLE settlement_ties; DROP TABLE stale_settlement_ties;"));
  ASSERT_TRUE(database::migrate_v47_settlement_ties(db));
}

// The ties of a workspace stored before shared ties were marked, as the
// step to the marks finds them, and the steps after it that change ties.
void migrate_to_shared_marks(database::Connection& db) {
  ASSERT_TRUE(settlements::refresh_settlement_ties(db, settlement_reads()));
  ASSERT_TRUE(db.run("DELETE FROM settlement_ties WHERE source = 'shared:'"));
  ASSERT_TRUE(database::migrate_v48_shared_settlement_ties(db));
  ASSERT_TRUE(database::migrate_v49_partner_ties_of_expenses(db));
  ASSERT_TRUE(database::migrate_v51_partner_roles_of_expenses(db));
}

// The receipts tied to the given ones when every stored tie is followed to
// the holders of the tie it links to (itself, or a role's counterpart),
// those a tie names included.
std::vector<std::string> tied_by_every_tie(database::Connection& db, const std::vector<std::string>& ids) {
  std::map<std::string, std::vector<std::string>> ties_of;
  std::map<std::string, std::vector<std::string>> holders_of;
  auto statement = db.prepare("SELECT receipt_id, tie FROM settlement_ties WHERE source <> 'shared:'");
  EXPECT_TRUE(statement);
  while (statement->step().value_or(false)) {
    const std::string receipt = statement->text(0).value();
    const std::string tie = statement->text(1).value();
    ties_of[receipt].push_back(tie);
    holders_of[tie].push_back(receipt);
  }
  std::set<std::string> tied(ids.begin(), ids.end());
  std::vector<std::string> waiting = ids;
  while (!waiting.empty()) {
    const std::string receipt = waiting.back();
    waiting.pop_back();
    for (const std::string& tie : ties_of[receipt]) {
      std::vector<std::string> reached = holders_of[settlements::counterpart_of_role(tie).value_or(tie)];
      if (tie.starts_with("r:")) reached.push_back(tie.substr(2));
      for (std::string& other : reached)
        if (tied.insert(other).second) waiting.push_back(std::move(other));
    }
  }
  return {tied.begin(), tied.end()};
}

// The quick payment and the bank lines tie the receipts they pay under the
// settlements they replace, read the payment rows from that replay, and
// check the stored changes with a replay of the same receipts; the payment
// dialog ties the receipt under its new settlement as well. All read only
// the tied receipts and their events, found through the stored ties.
TEST(NarrowedReplay, merged_into_the_state_before_a_change_equals_a_replay_of_all_receipts) {
  moraven::testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& db = guard.connection();
  const settlements::ReceiptReads& reads = settlement_reads();
  constexpr std::array kWriters = {Writer::dialog, Writer::quick, Writer::dialog, Writer::bank,
                                   Writer::unlink};
  int narrowed = 0;
  int compared = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_TRUE(db.run("DELETE FROM payment_events"));
    ASSERT_TRUE(db.run("DELETE FROM receipts"));
    ASSERT_TRUE(db.run("DELETE FROM customers"));
    ASSERT_TRUE(db.run("DELETE FROM sync_events"));
    GeneratedBooks books(db, seed);
    books.store_partners();
    books.make();
    if (seed % 4 == 0) migrate_to_stored_ties(db);
    if (seed % 4 == 2) migrate_to_shared_marks(db);
    for (const Writer writer : kWriters) {
      SCOPED_TRACE("writer " + std::to_string(static_cast<int>(writer)));
      books.change_around();
      const auto receipts = list_live_receipts(db).value();
      auto before = settlements::build_settlement_state(db, receipts, reads);
      if (!before) continue;  // a history the generator made cyclic fails every replay alike
      const auto log_before = settlements::load_payment_log(db).value();
      const auto histories =
          settlements::settlement_histories(log_before.events, log_before.damagedReceipts).value();
      std::vector<std::string> changed = {books.any_receipt().id};
      while ((writer == Writer::bank || writer == Writer::unlink) && changed.size() < 2)
        if (std::string other = books.any_receipt().id; other != changed.front()) changed.push_back(other);
      std::vector<Settlement> currents;
      std::vector<settlements::SettlementChange> changes;
      for (const std::string& id : changed) {
        auto settled = histories.settlements.find(id);
        currents.push_back(settled == histories.settlements.end() ? Settlement{} : settled->second);
        changes.push_back({.receiptId = id});
      }
      std::optional<settlements::WriterBooks> read;
      if (writer != Writer::dialog) {
        read = settlements::load_writer_books(db, reads, changes).value();
        // Only ties that another receipt makes too lead on, and those are all followed.
        EXPECT_EQ(*read->tied, tied_by_every_tie(db, changed));
        auto replay = settlements::replay_for_writer(db, reads, *read);
        ASSERT_TRUE(replay) << replay.error();
        for (const std::string& id : changed) expect_same_row(settlements::replayed_state(*replay), *before, id);
      }
      Settlement next;
      for (std::size_t at = 0; at < changed.size(); ++at)
        next = books.change(books.receipt_of(changed[at]), currents[at], writer);
      auto full = settlements::build_settlement_state(db, receipts, reads);
      if (!full) continue;
      if (writer == Writer::dialog) {
        changes.front().next = &next;
        read = settlements::load_writer_books(db, reads, changes).value();
      } else {
        // The writer adds the events it stored to the ones it read.
        settlements::PaymentLog log_after = settlements::load_payment_log(db).value();
        for (records::PaymentEvent& event : log_after.events)
          if (!std::ranges::binary_search(log_before.events, event.eventId, std::less<>(),
                                          &records::PaymentEvent::eventId))
            settlements::add_stored_event(read->log, std::move(event));
      }
      ASSERT_TRUE(read->tied);
      for (const std::string& id : changed) EXPECT_TRUE(std::ranges::binary_search(*read->tied, id));
      auto replay = settlements::replay_for_writer(db, reads, *read);
      ASSERT_TRUE(replay) << replay.error();
      auto& tied = std::get<settlements::NarrowedReplay>(*replay);
      auto places = settlements::places_among(receipts, read->receipts, tied.receiptIds);
      ASSERT_TRUE(places);
      tied.places = std::move(*places);
      const std::set<std::string> paid(changed.begin(), changed.end());
      EXPECT_EQ(settlements::conflict_message_for(tied.state, paid), settlements::conflict_message_for(*full, paid));
      if (tied.receiptIds.size() < receipts.size()) ++narrowed;
      auto merged = settlements::merge_narrowed_replay(std::move(*before), receipts, std::move(tied));
      ASSERT_TRUE(merged);
      expect_same_state(*merged, *full);
      ++compared;
    }
  }
  // The generator must leave room for narrowing at all. The stored ties keep
  // those of settlements replaced since, which the generator makes full of
  // advances, set-offs and shared entries: about a third are narrowed.
  EXPECT_GT(compared, 400);
  EXPECT_GT(narrowed, compared / 4);
}

// Whether the receipt's slice is left out because another paid expense of
// its partner replaces its open part.
bool open_part_replaced(const SettlementState& state, const std::string& receipt_id) {
  return std::ranges::any_of(state.paymentSlices, [&](const settlements::PaymentSlice& slice) {
    return slice.receipt.id == receipt_id && slice.excluded;
  });
}

// The writer's replay of the books it read, merged into the state before
// its change, equals a replay of all after it.
void expect_merged_replay_equals(database::Connection& db, settlements::WriterBooks& read, SettlementState before,
                                 const std::vector<Receipt>& receipts, const SettlementState& full) {
  auto replay = settlements::replay_for_writer(db, settlement_reads(), read);
  ASSERT_TRUE(replay) << replay.error();
  auto& tied = std::get<settlements::NarrowedReplay>(*replay);
  auto places = settlements::places_among(receipts, read.receipts, tied.receiptIds);
  ASSERT_TRUE(places);
  tied.places = std::move(*places);
  auto merged = settlements::merge_narrowed_replay(std::move(before), receipts, std::move(tied));
  ASSERT_TRUE(merged);
  expect_same_state(*merged, full);
}

std::vector<std::string> sorted_ids(std::vector<std::string> ids) {
  std::ranges::sort(ids);
  return ids;
}

// Two expenses of one partner with deductible VAT, of 119 and of 69 euros,
// in a workspace of their own.
class PartnerExpenses : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Receipt& r : {open, paid}) ASSERT_TRUE(write_receipt_row(db, r, std::nullopt));
  }

  moraven::testing::TempWorkspace workspace;
  storage::ConnectionGuard guard = workspace.storage().lock_connection_for_swap();
  database::Connection& db = guard.connection();
  const settlements::ReceiptReads& reads = settlement_reads();
  GeneratedBooks books{db, 5};
  const Receipt open = testing_books::plain_expense("Omega GmbH", "A-1", 119, 19, "2026-02-10");
  const Receipt paid = testing_books::plain_expense("Omega GmbH", "A-2", 69, 11.02, "2026-02-01");
};

// A writer that unpays an expense replays the partly paid expense of the
// partner whose open part the paid one replaced, and leaves the partner's
// income apart: the projection compares expenses alone by partner.
TEST_F(PartnerExpenses, a_writer_replays_the_expense_whose_open_part_the_changed_one_may_replace) {
  Receipt income = testing_books::plain_expense("Omega GmbH", "A-3", 69, 0, "2026-02-02");
  income.kind = "income";
  income.category = "Dienstleistungen";
  ASSERT_TRUE(write_receipt_row(db, income, std::nullopt));
  books.add_event(open.id, {}, {.entries = {testing_books::entry_of(EntryKind::payment, 5000)}});
  books.add_event(paid.id, {}, {.entries = {testing_books::entry_of(EntryKind::payment, 6900)}});
  books.add_event(income.id, {}, {.entries = {testing_books::entry_of(EntryKind::payment, 6900)}});
  const auto receipts = list_live_receipts(db).value();
  auto before = settlements::build_settlement_state(db, receipts, reads);
  ASSERT_TRUE(before) << before.error();

  const Settlement unpaid;
  books.add_event(paid.id, books.heads_of(paid.id), unpaid);
  auto full = settlements::build_settlement_state(db, receipts, reads);
  ASSERT_TRUE(full) << full.error();
  ASSERT_TRUE(open_part_replaced(*before, open.id));
  ASSERT_FALSE(open_part_replaced(*full, open.id));

  const std::vector<settlements::SettlementChange> changes = {{.receiptId = paid.id, .next = &unpaid}};
  auto read = settlements::load_writer_books(db, reads, changes).value();
  ASSERT_TRUE(read.tied);
  EXPECT_EQ(*read.tied, sorted_ids({open.id, paid.id}));
  expect_merged_replay_equals(db, read, std::move(*before), receipts, *full);
}

// The writers of part payments read the books before they know the new
// settlement. One that leaves part of an expense open gives it a part among
// its partner's expenses that none of its settlements read gave it: the
// replay after the write reads the partner's expenses that may replace that
// part as well. Once the expense is paid whole again, the part payment is
// no longer its current settlement, and the expenses stand apart again.
TEST_F(PartnerExpenses, a_writer_that_leaves_an_open_part_replays_the_expenses_that_may_replace_it) {
  books.add_event(open.id, {}, {.entries = {testing_books::entry_of(EntryKind::payment, 11900)}});
  books.add_event(paid.id, {}, {.entries = {testing_books::entry_of(EntryKind::payment, 6900)}});
  const auto receipts = list_live_receipts(db).value();
  auto before = settlements::build_settlement_state(db, receipts, reads);
  ASSERT_TRUE(before) << before.error();
  const auto log_before = settlements::load_payment_log(db).value();

  const std::vector<settlements::SettlementChange> changes = {{.receiptId = open.id}};
  auto read = settlements::load_writer_books(db, reads, changes).value();
  ASSERT_TRUE(read.tied);
  EXPECT_EQ(*read.tied, std::vector<std::string>{open.id});
  books.add_event(open.id, books.heads_of(open.id), {.entries = {testing_books::entry_of(EntryKind::payment, 5000)}});
  auto full = settlements::build_settlement_state(db, receipts, reads);
  ASSERT_TRUE(full) << full.error();
  ASSERT_TRUE(open_part_replaced(*full, open.id));
  settlements::PaymentLog log_after = settlements::load_payment_log(db).value();
  for (records::PaymentEvent& event : log_after.events)
    if (!std::ranges::binary_search(log_before.events, event.eventId, std::less<>(), &records::PaymentEvent::eventId))
      settlements::add_stored_event(read.log, std::move(event));
  expect_merged_replay_equals(db, read, std::move(*before), receipts, *full);
  EXPECT_EQ(*read.tied, sorted_ids({open.id, paid.id}));

  books.add_event(open.id, books.heads_of(open.id), {.entries = {testing_books::entry_of(EntryKind::payment, 11900)}});
  const std::vector<settlements::SettlementChange> of_paid = {{.receiptId = paid.id}};
  EXPECT_EQ(*settlements::load_writer_books(db, reads, of_paid).value().tied, std::vector<std::string>{paid.id});

  // The receipt edited to a larger amount: the same payment now leaves part of it open.
  Receipt larger = open;
  larger.grossAmount = 150;
  ASSERT_TRUE(write_receipt_row(db, larger, std::nullopt));
  EXPECT_EQ(*settlements::load_writer_books(db, reads, of_paid).value().tied, sorted_ids({open.id, paid.id}));
}

// The partner keys must tie every two receipts the partner comparison
// finds alike.
TEST(NarrowedReplay, receipts_of_the_same_partner_share_a_partner_key) {
  moraven::testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& db = guard.connection();
  const auto same = settlement_reads().same_partner(db).value();
  const auto keys_of = settlement_reads().partner_keys(db).value();
  GeneratedBooks books(db, 7);
  std::vector<Receipt> receipts;
  for (int i = 0; i < 60; ++i) receipts.push_back(books.make_receipt());
  for (const Receipt& a : receipts)
    for (const Receipt& b : receipts) {
      if (!same(a, b)) continue;
      std::vector<std::string> keys_a;
      std::vector<std::string> keys_b;
      keys_of(a, keys_a);
      keys_of(b, keys_b);
      EXPECT_TRUE(std::ranges::any_of(keys_a, [&](const std::string& key) {
        return std::ranges::find(keys_b, key) != keys_b.end();
      })) << a.vendor << " / " << b.vendor;
    }
}

}  // namespace
}  // namespace moraven::receipts
