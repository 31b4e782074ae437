#pragma once
// Generated books for tests of the readers' shared settlements: receipts of
// a few partners full of ties (credit notes by number, cancellations,
// advance invoices and the final invoices stating them, series,
// corrections), payments with discounts, shared entry ids, set-offs,
// reminders and advances, and random writes of every kind.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "database/uuid.hpp"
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

inline const std::array<std::string, 3> kPartners = {database::new_uuid_v4(), database::new_uuid_v4(),
                                              database::new_uuid_v4()};
inline const std::array<std::string, 5> kVendors = {"Alpha GmbH", "alpha-gmbh", "Beta AG", "Gamma KG", "Delta"};

class RandomBooks {
 public:
  RandomBooks(database::Connection& db, unsigned seed) : db_(db), random_(seed) {}

  int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
  bool chance(int percent) { return pick(100) < percent; }
  template <class Items>
  const auto& any_of(const Items& items) {
    return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
  }
  std::string date() { return "2026-0" + std::to_string(1 + pick(3)) + "-1" + std::to_string(pick(10)); }

  // A receipt of one of a few partners, often tied to earlier ones: a
  // credit note by number, a cancellation, an advance invoice, a final
  // invoice stating advances, a series, a correction.
  Receipt make_receipt() {
    Receipt r;
    r.id = database::new_uuid_v4();
    r.kind = chance(50) ? "expense" : "income";
    r.vendor = any_of(kVendors);
    if (chance(50)) r.partnerId = any_of(kPartners);
    r.invoiceDate = date();
    r.invoiceNumber = "RE-" + std::to_string(pick(3));
    r.grossAmount = 100.0 + 19 * pick(4);
    r.taxCase = "standard";
    r.currency = "EUR";
    r.category = r.kind == "income" ? "Dienstleistungen" : "Software";
    r.status = "Abgelegt";
    r.createdAt = "2026-01-01T10:00:00+00:00";
    if (r.kind == "income" && chance(70)) {
      records::Object data;
      std::string type = "invoice";
      const int shape = pick(7);
      if (shape == 1 && !ids_.empty()) {
        type = "credit-note";
        r.grossAmount = -r.grossAmount / 2;
        data.set("referenceInvoiceNumber", records::Value("RE-" + std::to_string(pick(3))));
      } else if (shape == 2 && !ids_.empty()) {
        r.cancelsReceiptId = any_of(ids_);
        r.grossAmount = -r.grossAmount;
      } else if (shape == 3) {
        data.set("advanceInvoice", records::Value(true));
      } else if (shape == 4 && !ids_.empty()) {
        records::Object ref;
        ref.set("receiptId", records::Value(any_of(ids_)));
        records::Array refs;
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
    }
    r.netAmount = r.grossAmount / 1.19;
    r.vatRate = 19;
    r.vatAmount = r.grossAmount - r.netAmount;
    return r;
  }

  Settlement make_settlement(const Receipt& r) {
    Settlement settlement;
    const auto gross = static_cast<std::int64_t>(r.grossAmount * 100);
    for (int n = pick(4); n > 0; --n) {
      Entry entry{.id = database::new_uuid_v4(), .kind = EntryKind::payment, .date = date()};
      const int shape = pick(8);
      entry.amountCents = shape < 4 ? gross : gross / 2;
      if (shape == 4) entry.kind = EntryKind::discount;
      if (shape == 5 && !entries_.empty()) entry.id = any_of(entries_);
      if (shape == 6 && !ids_.empty()) entry.offsetReceiptId = any_of(ids_);
      if (shape == 7) entry.reminderCents = 500;
      entries_.push_back(entry.id);
      settlement.entries.push_back(std::move(entry));
    }
    if (chance(20) && !ids_.empty()) settlement.advances.push_back(any_of(ids_));
    return settlement;
  }

  // Heads of the receipt's history, now and then one left out or one of
  // another receipt's events named.
  std::vector<std::string> parents_of(const std::string& receipt_id) {
    auto log = settlements::load_payment_log(db_).value();
    auto histories = settlements::settlement_histories(log.events, log.damagedReceipts);
    std::vector<std::string> heads;
    if (histories) heads = histories->versions[receipt_id];
    if (chance(10) && !heads.empty()) heads.pop_back();
    if (chance(8) && !events_.empty()) heads.push_back(any_of(events_));
    return heads;
  }

  void add_event(const std::string& receipt_id, const Receipt& shape_of) {
    records::PaymentEvent event{.eventId = database::new_uuid_v4(),
                                .deviceId = "0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01",
                                .occurredAt = "2026-03-01T10:00:00+00:00",
                                .change = records::SettlementSet{.receiptId = receipt_id,
                                                                 .parents = parents_of(receipt_id),
                                                                 .settlement = make_settlement(shape_of)}};
    if (settlements::store_payment_event(db_, event, std::nullopt)) events_.push_back(event.eventId);
  }

  void add_receipt() {
    Receipt r = make_receipt();
    ASSERT_TRUE(write_receipt_row(db_, r, std::nullopt));
    ids_.push_back(r.id);
    receipts_.push_back(std::move(r));
  }

  void make() {
    for (int i = 8 + pick(8); i > 0; --i) add_receipt();
    ids_.push_back(database::new_uuid_v4());  // payments of a receipt that is not there
    for (const Receipt& r : receipts_)
      for (int n = pick(3); n > 0; --n) add_event(r.id, r);
  }

  Receipt& any_receipt() { return receipts_[static_cast<std::size_t>(pick(static_cast<int>(receipts_.size())))]; }

  // One random write; its name for the trace.
  std::string write() {
    Receipt& r = any_receipt();
    switch (pick(16)) {
      case 0:
      case 1:
        r.notes = "note " + std::to_string(pick(1000));
        EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
        return "notes";
      case 2: {
        const Receipt made = make_receipt();
        r.kind = made.kind;
        r.grossAmount = made.grossAmount;
        r.netAmount = made.netAmount;
        r.vatAmount = made.vatAmount;
        r.invoiceData = made.invoiceData;
        r.cancelsReceiptId = made.cancelsReceiptId;
        r.originalPath = made.originalPath;
        r.invoiceNumber = made.invoiceNumber;
        EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
        return "content";
      }
      case 3:
        r.vendor = any_of(kVendors);
        if (chance(50)) r.partnerId = any_of(kPartners);
        else r.partnerId.reset();
        EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
        return "partner of a receipt";
      case 4:
        r.invoiceDate = date();
        EXPECT_TRUE(write_receipt_row(db_, r, std::nullopt));
        return "date";
      case 5:
        add_receipt();
        return "new receipt";
      case 6:
        if (chance(50)) EXPECT_TRUE(db_.run("UPDATE receipts SET deleted_at = '2026-03-01T10:00:00Z' WHERE id = ?1", {r.id}));
        else EXPECT_TRUE(db_.run("UPDATE receipts SET deleted_at = NULL WHERE id = ?1", {r.id}));
        return "trash or restore";
      case 7:
      case 8:
      case 9:
      case 10:
        add_event(r.id, r);
        return "payment";
      case 11:
        add_event(ids_.back(), r);
        return "payment of a missing receipt";
      case 12:
        EXPECT_TRUE(db_.run("UPDATE payment_events SET exported_at = '2026-03-02T10:00:00Z' WHERE rowid IN "
                            "(SELECT rowid FROM payment_events ORDER BY random() LIMIT 2)"));
        return "exported";
      case 13: {
        auto transaction = database::Transaction::begin(db_);
        EXPECT_TRUE(transaction);
        add_event(r.id, r);
        return "rolled back";
      }
      case 14:
        if (chance(50))
          EXPECT_TRUE(db_.run("INSERT INTO payment_events(event_id, payload_json) VALUES(?1, ?2)",
                              {database::new_uuid_v4(), R"({"change":{"receiptId":")" + r.id + R"("}})"}));
        else
          EXPECT_TRUE(db_.run("DELETE FROM receipts WHERE id = ?1", {r.id}));
        return "damaged event or deleted row";
      default:
        for (const char* notes : {R"({"notes":"a"})", R"({"notes":"b"})"})
          EXPECT_TRUE(db_.run("INSERT INTO sync_events VALUES(?1, ?2, 1, '2026-01-01T10:00:00Z', 'd-1', 'create', "
                              "?3, NULL, 3, '[]', NULL, NULL)",
                              {database::new_uuid_v4(), r.id, std::string(notes)}));
        return "journal";
    }
  }

 private:
  database::Connection& db_;
  std::mt19937 random_;
  std::vector<Receipt> receipts_;
  std::vector<std::string> ids_;
  std::vector<std::string> entries_;
  std::vector<std::string> events_;
};

}  // namespace moraven::receipts::testing_books
