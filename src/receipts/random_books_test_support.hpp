/*
 * Writes pseudo-random receipts, payment events, partners and journal rows into a database and
 * remembers their ids, so that later draws can point back at them. One generator, started from the
 * caller's seed, makes the choices, and nearly every public method draws from it or from the pools
 * it fills. Call make() first: write(), write_again() and any_receipt() need receipts to choose
 * from. After that, each write() changes one thing and answers a short name for it.
 */
#pragma once
// Generated books for the tests that compare the shared and narrowed
// settlements with a replay of all receipts: receipts of a few partners
// full of ties (partners by id and by name, credit notes bound by number,
// cancellations, advance invoices and the final invoices stating them,
// series, corrections, e-invoice credits naming an expense), payments with
// discounts, negative and shared entries, set-offs, reminders and advances,
// histories with several heads and parents across receipts, and random
// writes of every kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "database/uuid.hpp"
#include "master_data/tables.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "records/receipt.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"

namespace moraven::receipts::testing_books {

using records::Entry;
using records::EntryKind;
using records::Receipt;
using records::Settlement;

// Partner ids with the names their receipts mostly carry, and names of no
// stored partner; two spellings of one name compare alike.
inline const std::vector<std::string> kPartnerIds = {database::new_uuid_v4(), database::new_uuid_v4(),
                                                     database::new_uuid_v4(), database::new_uuid_v4()};
// Position matters: make_receipt pairs the first four names with kPartnerIds by index, while the
// names from index 4 on have no id. Insert a name before them and the pairs shift.
inline const std::vector<std::string> kVendors = {"Alpha GmbH", "Beta AG", "Gamma KG", "Delta OHG",
                                                  "alpha-gmbh", "Epsilon", "Zeta", "Eta"};

// An expense at 19 % of the given gross amount, nothing else set.
inline Receipt plain_expense(const char* vendor, const char* number, double gross, double deductible,
                             const char* date) {
  Receipt r{.id = database::new_uuid_v4(), .kind = "expense", .vendor = vendor};
  r.invoiceDate = date;
  r.invoiceNumber = number;
  r.grossAmount = gross;
  // The tax is what remains of the gross amount, so 119 gives 100 net and 19 tax, and the two add
  // up again.
  r.netAmount = gross / 1.19;
  r.vatRate = 19;
  r.vatAmount = gross - r.netAmount;
  // Taken from the caller and not derived, so a test can make it differ from the full tax.
  r.deductibleVatAmount = deductible;
  r.taxCase = "standard";
  r.currency = "EUR";
  r.category = "Software";
  r.status = "Abgelegt";
  r.createdAt = std::string(date) + "T10:00:00+00:00";
  return r;
}

// A payment entry of the amount on 20 February.
inline records::Entry entry_of(records::EntryKind kind, std::int64_t cents) {
  return records::Entry{.id = database::new_uuid_v4(), .kind = kind, .date = "2026-02-20", .amountCents = cents};
}

// Draws, stored rows and pools of ids belong together here. The connection is held by reference
// and must outlive the object.
class RandomBooks {
 public:
  RandomBooks(database::Connection& db, unsigned seed) : db_(db), random_(seed) {}

  // Both bounds of the distribution are inclusive, hence below - 1. The argument must be at least
  // 1, because a range from 0 to -1 is undefined.
  int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
  // Draws 0 to 99, so chance(35) holds for 0 to 34, chance(0) never and chance(100) always.
  bool chance(int percent) { return pick(100) < percent; }
  // The list must not be empty, which is why callers test their pool first. The answer is a
  // reference into the list and ends when that list reallocates.
  template <class T>
  const T& any_of(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
  }

  // Thirty possible days, 2026-01-10 to 2026-03-19, all of the same width, so comparing the texts
  // compares the days. So few days make equal dates common.
  std::string date() { return "2026-0" + std::to_string(1 + pick(3)) + "-1" + std::to_string(pick(10)); }

  // Only builds the receipt. The caller writes it and adds it to ids_ and receipts_ afterwards, so
  // a new receipt can name only ids that were there before it.
  Receipt make_receipt() {
    Receipt r;
    r.id = database::new_uuid_v4();
    r.kind = chance(50) ? "expense" : "income";
    const int partner = pick(static_cast<int>(kVendors.size()));
    // One time in ten the name is drawn anew, so a receipt can carry the id of one partner and the
    // name of another.
    r.vendor = kVendors[static_cast<std::size_t>(chance(10) ? pick(static_cast<int>(kVendors.size())) : partner)];
    if (partner < static_cast<int>(kPartnerIds.size()) && chance(60))
      r.partnerId = kPartnerIds[static_cast<std::size_t>(partner)];
    r.invoiceDate = date();
    // Just RE-0 to RE-3, so several receipts share a number and a reference by number can fit more
    // than one of them, or none.
    r.invoiceNumber = "RE-" + std::to_string(pick(4));
    // 119 stands twice and comes up two times in five, which makes equal amounts more frequent.
    static const std::vector<double> grosses = {119, 238, 50, 100, 119};
    r.grossAmount = any_of(grosses);
    r.taxCase = "standard";
    r.currency = "EUR";
    r.category = r.kind == "income" ? "Dienstleistungen" : "Software";
    r.status = "Abgelegt";
    r.createdAt = "2026-01-01T10:00:00+00:00";
    records::Object data;
    // One draw picks the variant. For income 0 to 6 give invoice data and 7 to 9 none; for
    // expenses 0 to 2 turn the amount negative. A variant that needs an earlier receipt becomes a
    // plain invoice while ids_ is empty.
    const int shape = pick(10);
    if (r.kind == "income" && shape < 7) {
      std::string type = "invoice";
      if (shape == 1 && !ids_.empty()) {
        type = "credit-note";
        // The whole or half amount with its sign turned: 119 becomes -119 or -59.5.
        r.grossAmount = -r.grossAmount / (1 + pick(2));
        data.set("referenceInvoiceNumber", records::Value("RE-" + std::to_string(pick(4))));
      } else if (shape == 2 && !ids_.empty()) {
        // The target may be any known id, also an expense or the id without a receipt, and the
        // amount is this receipt's own, not the target's.
        r.cancelsReceiptId = any_of(ids_);
        r.grossAmount = -r.grossAmount;
      } else if (shape == 3) {
        data.set("advanceInvoice", records::Value(true));
      } else if (shape == 4 && !ids_.empty()) {
        records::Array refs;
        records::Object ref;
        ref.set("receiptId", records::Value(any_of(ids_)));
        // Half of the references state an amount received, the others leave the member out.
        if (chance(50)) ref.set("received", records::Value(50.0));
        refs.push_back(records::Value(std::move(ref)));
        data.set("advances", records::Value(std::move(refs)));
      } else if (shape == 5) {
        records::Object recurrence;
        // Two series ids for all receipts, so most series gather several members.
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
        // Names one of the same four numbers in another spelling: "re 2" where the receipt itself
        // says "RE-2".
        r.extractedText = "Kopf\nBezug auf Rechnung: re " + std::to_string(pick(4)) + "\n";
      }
    }
    // Must follow the branches above, which may have changed the sign: -119 gives -100 net and -19
    // tax.
    r.netAmount = r.grossAmount / 1.19;
    r.vatRate = 19;
    r.vatAmount = r.grossAmount - r.netAmount;
    r.deductibleVatAmount = r.kind == "expense" && chance(70) ? r.vatAmount : 0;
    return r;
  }

  // Builds one entry whose amount follows the receipt's gross amount, then bends a single trait of
  // it according to the draw.
  Entry make_entry(const Receipt& r) {
    // The cast cuts toward zero, so half a cent is added away from zero first. Without the
    // separate sign, a negative amount such as -59.50 could end one cent off.
    const auto gross = static_cast<std::int64_t>(r.grossAmount * 100 + (r.grossAmount < 0 ? -0.5 : 0.5));
    Entry entry{.id = database::new_uuid_v4(), .kind = EntryKind::payment, .date = date()};
    const int shape = pick(10);
    // Four draws in ten settle the full amount, the others a half or a third in whole cents: 11900
    // gives 5950 or 3966.
    entry.amountCents = shape < 4 ? gross : gross / (2 + pick(2));
    if (shape == 4) entry.kind = EntryKind::discount;
    // Reuses the id of an earlier entry, possibly from another receipt's settlement; this is how
    // one entry comes to be shared.
    if (shape == 5 && !entries_.empty()) entry.id = any_of(entries_);
    if (shape == 6) entry.amountCents = -entry.amountCents;
    if (shape == 7 && !ids_.empty()) entry.offsetReceiptId = any_of(ids_);
    if (shape == 8) entry.reminderCents = 500;
    // A reused id is added once more and so becomes likelier to be drawn again.
    entries_.push_back(entry.id);
    return entry;
  }

  // Zero to three entries, so an empty settlement is a normal result. The entry ids stay in
  // entries_ even if the event is refused later.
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
    // An export time also switches the device id, so exported events come from a different device
    // than the others.
    records::PaymentEvent event{.eventId = database::new_uuid_v4(),
                                .deviceId = exported_at ? "5c1d7e2a-8f3b-4a6c-9d0e-1f2a3b4c5d6e"
                                                        : "0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01",
                                .occurredAt = "2026-03-01T10:00:00+00:00",
                                .change = records::SettlementSet{.receiptId = receipt_id,
                                                                 .parents = std::move(parents),
                                                                 .settlement = std::move(settlement)}};
    // A refused event leaves no id behind, so events_ is filled only with ids the store accepted.
    if (settlements::store_payment_event(db_, event, exported_at)) events_.push_back(event.eventId);
  }

  // Works the heads out anew from the whole log on each call and demands that this succeeds. A
  // receipt without events gets an empty list.
  std::vector<std::string> heads_of(const std::string& receipt_id) {
    auto log = settlements::load_payment_log(db_).value();
    auto histories = settlements::settlement_histories(log.events, log.damagedReceipts).value();
    return histories.versions[receipt_id];
  }

  // Fills the database with 8 to 17 receipts and their first histories. It returns nothing because
  // ASSERT_TRUE leaves the function with a plain return, so callers must check for a fatal failure
  // themselves.
  void make() {
    const int count = 8 + pick(10);
    for (int i = 0; i < count; ++i) {
      Receipt r = make_receipt();
      ASSERT_TRUE(write_receipt_row(db_, r, std::nullopt));
      ids_.push_back(r.id);
      receipts_.push_back(r);
    }
    // Receipts with payments that are not among the live ones.
    missing_id_ = database::new_uuid_v4();
    // Added only after the receipts are made, so none of those refers to it, while the settlements
    // below can.
    ids_.push_back(missing_id_);
    for (const Receipt& r : receipts_) {
      // About a third of the receipts stay without any payment event.
      if (chance(35)) continue;
      add_event(r.id, {}, make_settlement(r));
      // A second event without parents does not follow the first, so both stand as heads of the
      // receipt.
      if (chance(20)) add_event(r.id, {}, make_settlement(r));
      // The parent can be any stored event, so it often belongs to another receipt.
      if (chance(15) && !events_.empty()) add_event(r.id, {any_of(events_)}, make_settlement(r));
    }
    // ids_.back() is still missing_id_ here. That id has no receipt to take an amount from, so the
    // first receipt lends its own.
    if (chance(30)) add_event(ids_.back(), {}, make_settlement(receipts_.front()));
    if (chance(20)) {
      // Inserted directly, because this payload has nothing but a receipt id and would not pass as
      // a payment event. Its id stays out of events_.
      ASSERT_TRUE(db_.run("INSERT INTO payment_events(event_id, payload_json) VALUES(?1, ?2)",
                          {database::new_uuid_v4(), R"({"change":{"receiptId":")" + any_of(ids_) + R"("}})"}));
    }
  }

  // Stored partners for the partner ids, the first ones merged into others
  // now and then.
  void store_partners() {
    for (const std::string& id : kPartnerIds) store_partner(id, std::nullopt);
    // Stores the second partner again under its own id, now pointing at the first, so receipts of
    // both ids can lead to one partner.
    if (chance(40)) store_partner(kPartnerIds[1], kPartnerIds[0]);
  }

  void store_partner(const std::string& id, std::optional<std::string> merged_into) {
    // The name is none of kVendors, so a receipt's vendor name does not equal it; the id makes the
    // link.
    records::Customer partner{.id = id, .name = "Partner " + id.substr(0, 4)};
    partner.updatedAt = "2026-01-01T00:00:00Z";
    partner.mergedInto = std::move(merged_into);
    auto stored = master_data::upsert_master_row(db_, partner.id, partner);
    ASSERT_TRUE(stored) << stored.error();
  }

  // The reference lasts until receipts_ grows, which a "new receipt" write can cause.
  const Receipt& any_receipt() { return any_of(receipts_); }
  // The id must be one of receipts_. The search result is dereferenced unchecked, so missing_id_
  // must not be passed.
  const Receipt& receipt_of(const std::string& id) { return *std::ranges::find(receipts_, id, &Receipt::id); }

  // Heads of the receipt's history, now and then one left out or one of
  // another receipt's events named.
  std::vector<std::string> parents_of(const std::string& receipt_id) {
    // Unlike heads_of, a failure to build the histories gives no heads instead of ending the test.
    // The altered lists go to add_event, which drops the event if the store refuses it.
    auto log = settlements::load_payment_log(db_).value();
    auto histories = settlements::settlement_histories(log.events, log.damagedReceipts);
    std::vector<std::string> heads;
    if (histories) heads = histories->versions[receipt_id];
    if (chance(10) && !heads.empty()) heads.pop_back();
    if (chance(8) && !events_.empty()) heads.push_back(any_of(events_));
    return heads;
  }

  // One random write of any kind a reader may find afterwards; its name for
  // the trace.
  std::string write() {
    // Kept as an index and not as a pointer, because adding a receipt can move the vector's
    // elements.
    last_ = static_cast<std::size_t>(pick(static_cast<int>(receipts_.size())));
    Receipt& r = receipts_[last_];
    // The number of labels sets the weight: 7 to 10 make a payment four times in sixteen, 0 and 1
    // a note twice, the other kinds come once each.
    switch (pick(16)) {
      case 0:
      case 1:
        r.notes = "note " + std::to_string(pick(1000));
        EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
        return "notes";
      case 2: {
        // Id, partner and date stay while kind, amount and references are drawn anew, so the
        // existing payments suddenly face a different receipt. The id is already in ids_, so the
        // receipt may now even refer to itself.
        Receipt made = make_receipt();
        made.id = r.id;
        made.vendor = r.vendor;
        made.partnerId = r.partnerId;
        made.invoiceDate = r.invoiceDate;
        r = std::move(made);
        EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
        return "content";
      }
      case 3:
        // Name and partner id are drawn apart from each other and may disagree.
        r.vendor = any_of(kVendors);
        if (chance(50)) r.partnerId = any_of(kPartnerIds);
        else r.partnerId.reset();
        EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
        return "partner of a receipt";
      case 4:
        r.invoiceDate = date();
        EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
        return "date";
      case 5: {
        Receipt added = make_receipt();
        EXPECT_TRUE(write_receipt_row(db_, added, std::nullopt));
        // Joins the pools after the write, so later draws can refer to it.
        ids_.push_back(added.id);
        receipts_.push_back(std::move(added));
        return "new receipt";
      }
      case 6:
        // Changes the row alone. The copy in receipts_ does not know about it, so later writes
        // also hit receipts in the trash.
        if (chance(50)) EXPECT_TRUE(db_.run("UPDATE receipts SET deleted_at = '2026-03-01T10:00:00Z' WHERE id = ?1", {r.id}));
        else EXPECT_TRUE(db_.run("UPDATE receipts SET deleted_at = NULL WHERE id = ?1", {r.id}));
        return "trash or restore";
      case 7:
      case 8:
      case 9:
      case 10:
        add_event(r.id, parents_of(r.id), make_settlement(r));
        return "payment";
      case 11:
        // The amounts come from the chosen receipt, as the missing one has none.
        add_event(missing_id_, parents_of(missing_id_), make_settlement(r));
        return "payment of a missing receipt";
      case 12:
        // SQLite's own random() picks up to two events here, independent of random_ and its seed.
        EXPECT_TRUE(db_.run("UPDATE payment_events SET exported_at = '2026-03-02T10:00:00Z' WHERE rowid IN "
                            "(SELECT rowid FROM payment_events ORDER BY random() LIMIT 2)"));
        return "exported";
      case 13: {
        // The transaction leaves its scope without a commit. The id of the event stays in events_,
        // so a later write can name a parent the log does not hold.
        auto transaction = database::Transaction::begin(db_);
        EXPECT_TRUE(transaction);
        add_event(r.id, parents_of(r.id), make_settlement(r));
        return "rolled back";
      }
      case 14:
        // Neither branch touches the pools: a deleted receipt can still be chosen, paid or written
        // again later.
        if (chance(50))
          EXPECT_TRUE(db_.run("INSERT INTO payment_events(event_id, payload_json) VALUES(?1, ?2)",
                              {database::new_uuid_v4(), R"({"change":{"receiptId":")" + r.id + R"("}})"}));
        else
          EXPECT_TRUE(db_.run("DELETE FROM receipts WHERE id = ?1", {r.id}));
        return "damaged event or deleted row";
      default:
        // Reached by 15 alone, the one draw without a case.
        add_journal_conflict(r.id);
        return "journal";
    }
  }

  // New notes or a payment of the receipt the last write chose, so that one
  // receipt changes twice in a row.
  std::string write_again() {
    // Relies on last_ from the previous write(); before any write it is 0 and means the first
    // receipt.
    Receipt& r = receipts_[last_];
    if (chance(50)) {
      r.notes = "note " + std::to_string(pick(1000));
      EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
      return "notes again";
    }
    add_event(r.id, parents_of(r.id), make_settlement(r));
    return "payment again";
  }

  // Two journal events of the receipt that both stand as its head, with
  // different content.
  void add_journal_conflict(const std::string& receipt_id) {
    // Each row gets its own event id for the same receipt, so neither replaces the other.
    for (const char* notes : {R"({"notes":"a"})", R"({"notes":"b"})"})
      EXPECT_TRUE(db_.run("INSERT INTO sync_events VALUES(?1, ?2, 1, '2026-01-01T10:00:00Z', 'd-1', 'create', "
                          "?3, NULL, 3, '[]', NULL, NULL)",
                          {database::new_uuid_v4(), receipt_id, std::string(notes)}));
  }

 protected:
  database::Connection& db_;
  // Each draw moves the generator on, so adding or removing one changes everything that follows
  // for the same seed.
  std::mt19937 random_;
  // The receipts as last written, in the order made; deleted and trashed ones remain.
  std::vector<Receipt> receipts_;
  std::size_t last_ = 0;  // the receipt the last write chose
  // Holds missing_id_ as well as the receipts' ids, so its positions do not match those of
  // receipts_ throughout.
  std::vector<std::string> ids_;
  std::vector<std::string> entries_;
  std::vector<std::string> events_;
  std::string missing_id_;
};

}  // namespace moraven::receipts::testing_books
