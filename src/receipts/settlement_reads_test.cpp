// A replay narrowed to the receipts that one receipt's payment change can
// affect, merged into the state of all before the change, equals a replay
// of all after it: generated books full of ties between receipts (partners
// by id and by name, merged partners, credit notes bound by number,
// cancellations, corrections, advances stated and deducted, set-offs,
// shared entry ids, series, histories with several heads, parents across
// receipts, damaged rows and journal conflicts), one change after another as
// each writer of payments makes them, with receipts changed, trashed and
// restored, partners merged and events arriving from another device in
// between, in workspaces made at the current version and migrated from the
// one before the stored ties, many seeds.

#include "receipts/settlement_reads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

#include "database/schema.hpp"
#include "database/uuid.hpp"
#include "master_data/tables.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "settlements/narrowed_replay.hpp"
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

// Partner ids with the names their receipts mostly carry, and names of no
// stored partner; two spellings of one name compare alike.
const std::vector<std::string> kPartnerIds = {database::new_uuid_v4(), database::new_uuid_v4(),
                                              database::new_uuid_v4(), database::new_uuid_v4()};
const std::vector<std::string> kVendors = {"Alpha GmbH", "Beta AG", "Gamma KG", "Delta OHG",
                                           "alpha-gmbh", "Epsilon", "Zeta", "Eta"};

// The writers of payments, by how they change them.
enum class Writer : std::uint8_t { dialog, quick, bank, unlink };

class GeneratedBooks {
 public:
  GeneratedBooks(database::Connection& db, unsigned seed) : db_(db), random_(seed) {}

  int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
  bool chance(int percent) { return pick(100) < percent; }
  template <class T>
  const T& any_of(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
  }

  std::string date() { return "2026-0" + std::to_string(1 + pick(3)) + "-1" + std::to_string(pick(10)); }

  Receipt make_receipt() {
    Receipt r;
    r.id = database::new_uuid_v4();
    r.kind = chance(50) ? "expense" : "income";
    const int partner = pick(static_cast<int>(kVendors.size()));
    r.vendor = kVendors[static_cast<std::size_t>(chance(10) ? pick(static_cast<int>(kVendors.size())) : partner)];
    if (partner < static_cast<int>(kPartnerIds.size()) && chance(60))
      r.partnerId = kPartnerIds[static_cast<std::size_t>(partner)];
    r.invoiceDate = date();
    r.invoiceNumber = "RE-" + std::to_string(pick(4));
    static const std::vector<double> grosses = {119, 238, 50, 100, 119};
    r.grossAmount = any_of(grosses);
    r.taxCase = "standard";
    r.currency = "EUR";
    r.category = r.kind == "income" ? "Dienstleistungen" : "Software";
    r.status = "Abgelegt";
    r.createdAt = "2026-01-01T10:00:00+00:00";
    records::Object data;
    const int shape = pick(10);
    if (r.kind == "income" && shape < 7) {
      std::string type = "invoice";
      if (shape == 1 && !ids_.empty()) {
        type = "credit-note";
        r.grossAmount = -r.grossAmount / (1 + pick(2));
        data.set("referenceInvoiceNumber", records::Value("RE-" + std::to_string(pick(4))));
      } else if (shape == 2 && !ids_.empty()) {
        r.cancelsReceiptId = any_of(ids_);
        r.grossAmount = -r.grossAmount;
      } else if (shape == 3) {
        data.set("advanceInvoice", records::Value(true));
      } else if (shape == 4 && !ids_.empty()) {
        records::Array refs;
        records::Object ref;
        ref.set("receiptId", records::Value(any_of(ids_)));
        if (chance(50)) ref.set("received", records::Value(50.0));
        refs.push_back(records::Value(std::move(ref)));
        data.set("advances", records::Value(std::move(refs)));
      } else if (shape == 5) {
        records::Object recurrence;
        recurrence.set("seriesId", records::Value(chance(50) ? "S1" : "S2"));
        recurrence.set("active", records::Value(chance(50)));
        data.set("recurrence", records::Value(std::move(recurrence)));
      } else if (shape == 6 && !ids_.empty()) {
        data.set("correctsReceiptId", records::Value(any_of(ids_)));
      }
      data.set("documentType", records::Value(std::move(type)));
      r.invoiceData = records::Value(std::move(data));
      if (chance(85)) r.originalPath = "Belege/rechnung.pdf";
    } else if (r.kind == "expense" && shape < 3) {
      r.grossAmount = -r.grossAmount;
      if (shape == 0) {
        r.extractionSource = "zugferd";
        r.extractedText = "Kopf\nBezug auf Rechnung: re " + std::to_string(pick(4)) + "\n";
      }
    }
    r.netAmount = r.grossAmount / 1.19;
    r.vatRate = 19;
    r.vatAmount = r.grossAmount - r.netAmount;
    r.deductibleVatAmount = r.kind == "expense" && chance(70) ? r.vatAmount : 0;
    return r;
  }

  Entry make_entry(const Receipt& r) {
    const auto gross = static_cast<std::int64_t>(r.grossAmount * 100 + (r.grossAmount < 0 ? -0.5 : 0.5));
    Entry entry{.id = database::new_uuid_v4(), .kind = EntryKind::payment, .date = date()};
    const int shape = pick(10);
    entry.amountCents = shape < 4 ? gross : gross / (2 + pick(2));
    if (shape == 4) entry.kind = EntryKind::discount;
    if (shape == 5 && !entries_.empty()) entry.id = any_of(entries_);
    if (shape == 6) entry.amountCents = -entry.amountCents;
    if (shape == 7 && !ids_.empty()) entry.offsetReceiptId = any_of(ids_);
    if (shape == 8) entry.reminderCents = 500;
    entries_.push_back(entry.id);
    return entry;
  }

  Settlement make_settlement(const Receipt& r) {
    Settlement settlement;
    for (int n = pick(4); n > 0; --n) settlement.entries.push_back(make_entry(r));
    if (chance(25) && !ids_.empty()) settlement.advances.push_back(any_of(ids_));
    return settlement;
  }

  // A new event of the receipt on top of the given heads; refused events are
  // left out as the program would refuse them.
  void add_event(const std::string& receipt_id, std::vector<std::string> parents, Settlement settlement,
                 const std::optional<std::string>& exported_at = std::nullopt) {
    records::PaymentEvent event{.eventId = database::new_uuid_v4(),
                                .deviceId = exported_at ? "5c1d7e2a-8f3b-4a6c-9d0e-1f2a3b4c5d6e"
                                                        : "0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01",
                                .occurredAt = "2026-03-01T10:00:00+00:00",
                                .change = records::SettlementSet{.receiptId = receipt_id,
                                                                 .parents = std::move(parents),
                                                                 .settlement = std::move(settlement)}};
    if (settlements::store_payment_event(db_, event, exported_at)) events_.push_back(event.eventId);
  }

  std::vector<std::string> heads_of(const std::string& receipt_id) {
    auto log = settlements::load_payment_log(db_).value();
    auto histories = settlements::settlement_histories(log.events, log.damagedReceipts).value();
    return histories.versions[receipt_id];
  }

  void make() {
    const int count = 8 + pick(10);
    for (int i = 0; i < count; ++i) {
      Receipt r = make_receipt();
      ASSERT_TRUE(write_receipt_row(db_, r, std::nullopt));
      ids_.push_back(r.id);
      receipts_.push_back(r);
    }
    // Receipts with payments that are not among the live ones.
    ids_.push_back(database::new_uuid_v4());
    for (const Receipt& r : receipts_) {
      if (chance(35)) continue;
      add_event(r.id, {}, make_settlement(r));
      if (chance(20)) add_event(r.id, {}, make_settlement(r));
      if (chance(15) && !events_.empty()) add_event(r.id, {any_of(events_)}, make_settlement(r));
    }
    if (chance(30)) add_event(ids_.back(), {}, make_settlement(receipts_.front()));
    if (chance(20))
      ASSERT_TRUE(db_.run("INSERT INTO payment_events(event_id, payload_json) VALUES(?1, ?2)",
                          {database::new_uuid_v4(), R"({"change":{"receiptId":")" + any_of(ids_) + R"("}})"}));
  }

  // Stored partners for the partner ids, the first ones merged into others
  // now and then.
  void store_partners() {
    for (const std::string& id : kPartnerIds) store_partner(id, std::nullopt);
    if (chance(40)) store_partner(kPartnerIds[1], kPartnerIds[0]);
  }

  void store_partner(const std::string& id, std::optional<std::string> merged_into) {
    records::Customer partner{.id = id, .name = "Partner " + id.substr(0, 4)};
    partner.updatedAt = "2026-01-01T00:00:00Z";
    partner.mergedInto = std::move(merged_into);
    auto stored = master_data::upsert_master_row(db_, partner.id, partner);
    ASSERT_TRUE(stored) << stored.error();
  }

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
      default:
        break;
    }
  }

  const Receipt& any_receipt() { return any_of(receipts_); }
  const Receipt& receipt_of(const std::string& id) { return *std::ranges::find(receipts_, id, &Receipt::id); }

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

 private:
  database::Connection& db_;
  std::mt19937 random_;
  std::vector<Receipt> receipts_;
  std::vector<std::string> ids_;
  std::vector<std::string> entries_;
  std::vector<std::string> events_;
};

using settlements::testing_support::expect_same_state;

void expect_same_row(const SettlementState& narrowed, const SettlementState& full,
                     const std::string& receipt_id) {
  const auto* narrowed_row = settlements::payment_summary_for(narrowed, receipt_id);
  const auto* full_row = settlements::payment_summary_for(full, receipt_id);
  ASSERT_EQ(narrowed_row == nullptr, full_row == nullptr);
  if (full_row) EXPECT_EQ(*narrowed_row, *full_row);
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
    GeneratedBooks books(db, seed);
    books.store_partners();
    books.make();
    if (seed % 4 == 0) migrate_to_stored_ties(db);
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
        ASSERT_TRUE(settlements::refresh_settlement_ties(db, reads));
        read->log = settlements::load_payment_log_of(db, *read->tied).value();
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

// The keys must tie every two receipts the partner comparison finds alike.
TEST(NarrowedReplay, receipts_of_the_same_partner_share_a_link_key) {
  moraven::testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& db = guard.connection();
  const auto same = settlement_reads().same_partner(db).value();
  const auto keys_of = settlement_reads().link_keys(db).value();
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
