/*
 * Supplies settlement tests with ready-made records, so that a test spells out just the values it
 * is about. FixedReads turns a plain list of receipts into the callbacks that settlement code
 * reads through, and WorkspaceTest provides the database connection those callbacks are given. The
 * callbacks keep a pointer to their FixedReads, which must therefore outlive them and stay in
 * place. expect_same_state then compares two resulting states field by field.
 */
#pragma once
// Shared pieces of the settlement tests: entries, events and receipts, and
// receipt readers over a fixed list.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/receipt.hpp"
#include "records/variants.hpp"
#include "settlements/receipt_reads.hpp"
#include "settlements/state.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::settlements::testing_support {

using records::Entry;
using records::EntryKind;
using records::PaymentEvent;
using records::Receipt;
using records::Settlement;

// Expected messages are looked up by key, so the tests do not depend on their wording.
inline std::string message(std::string_view key) { return i18n::translate(key); }

// The id is random, so two calls with the same arguments give unequal entries; a test must keep
// the entry to refer to it later.
inline Entry entry(EntryKind kind, std::string date, std::int64_t cents) {
  return Entry{.id = database::new_uuid_v4(), .kind = kind, .date = std::move(date), .amountCents = cents};
}

inline Entry payment(std::string date, std::int64_t cents) { return entry(EntryKind::payment, std::move(date), cents); }

inline Settlement paid_by(std::vector<Entry> entries) { return Settlement{.entries = std::move(entries)}; }

inline PaymentEvent event(std::string id, std::string receipt_id, std::vector<std::string> parents,
                          Settlement settlement = {}) {
  // Device and time are the same for every event made here, so events differ just by id, receipt,
  // parents and settlement.
  return PaymentEvent{.eventId = std::move(id),
                      .deviceId = "0b6f3f0a-1d5e-4c1f-9a61-3a3d2b1c0d01",
                      .occurredAt = "2026-03-01T10:00:00+00:00",
                      .change = records::SettlementSet{.receiptId = std::move(receipt_id),
                                                       .parents = std::move(parents),
                                                       .settlement = std::move(settlement)}};
}

// Net equals gross. As vendor, date, currency and tax case are fixed too, two such receipts count
// as the same partner for FixedReads until a test changes a vendor.
inline Receipt receipt(std::string id, double gross, std::string kind = "expense") {
  Receipt r;
  r.id = std::move(id);
  r.kind = std::move(kind);
  r.vendor = "Muster GmbH";
  r.invoiceDate = "2026-02-10";
  r.netAmount = gross;
  r.grossAmount = gross;
  r.taxCase = "standard";
  r.currency = "EUR";
  r.category = "Software";
  r.status = "Abgelegt";
  r.createdAt = "2026-02-10T10:00:00+00:00";
  return r;
}

// Readers over a fixed list of receipts, with the given receipt-journal
// conflicts; `conflict_reads` counts how often those were read.
struct FixedReads {
  std::vector<Receipt> receipts;
  ConflictedReceipts conflicted;
  std::map<std::string, std::int64_t> sent_reminders;  // receipt id -> cents
  int conflict_reads = 0;

  ReceiptReads reads() {
    // The lambdas read the members at the time of the call, so a test may change the lists after
    // handing out the readers.
    return ReceiptReads{
        .live_receipts = [this](database::Connection&) -> Result<std::vector<Receipt>> { return receipts; },
        .stored_receipt = [this](database::Connection&, std::string_view id) -> Result<std::optional<Receipt>> {
          for (const Receipt& r : receipts)
            if (r.id == id) return std::optional<Receipt>(r);
          // An unknown id is a success holding no receipt, not an error.
          return std::optional<Receipt>();
        },
        .conflicted_receipts = [this](database::Connection&) -> Result<ConflictedReceipts> {
          // Counted on every call, so a test can tell whether the conflicts were read again.
          ++conflict_reads;
          return conflicted;
        },
        .sent_reminder_charges = [this](const Receipt& r) -> std::optional<std::int64_t> {
          auto found = sent_reminders.find(r.id);
          if (found == sent_reminders.end()) return std::nullopt;
          return found->second;
        },
        .same_partner = [](database::Connection&) -> Result<SamePartner> {
          return [](const Receipt& a, const Receipt& b) { return a.vendor == b.vendor; };
        }};
  }
};

// An open temporary workspace with its connection held.
class WorkspaceTest : public ::testing::Test {
 protected:
  database::Connection& db() { return guard_.connection(); }

  moraven::testing::TempWorkspace workspace_;
  // Declared after workspace_, because it is made from it and must be released before the
  // workspace is destroyed.
  storage::ConnectionGuard guard_ = workspace_.storage().lock_connection_for_swap();
};

// Two states alike in every part, the payment shares one by one.
inline void expect_same_state(const SettlementState& made, const SettlementState& full) {
  EXPECT_EQ(made.conflicts, full.conflicts);
  EXPECT_EQ(made.settlements, full.settlements);
  EXPECT_EQ(made.versions, full.versions);
  EXPECT_EQ(made.paymentSummaries, full.paymentSummaries);
  EXPECT_EQ(made.consumedAdvances, full.consumedAdvances);
  EXPECT_EQ(made.consumedOwners, full.consumedOwners);
  EXPECT_EQ(made.mergedPartners, full.mergedPartners);
  EXPECT_EQ(made.sliceOwners, full.sliceOwners);
  EXPECT_EQ(made.chargeSlicesFrom, full.chargeSlicesFrom);
  // A different size ends the comparison here, since the loop below indexes both lists by the
  // length of one. It leaves just this function; the calling test goes on.
  ASSERT_EQ(made.paymentSlices.size(), full.paymentSlices.size());
  for (std::size_t i = 0; i < full.paymentSlices.size(); ++i)
    EXPECT_TRUE(made.paymentSlices[i] == full.paymentSlices[i]) << "slice " << i;
}

}  // namespace moraven::settlements::testing_support
