/*
 * Checks which parents a new receipt event gets and what its payload holds. Events from other
 * devices are built by hand and put into the journal, then the real append functions run on the
 * same connection and the stored event is read back. The workspace's connection is used directly,
 * without the saving code around it.
 */
#include "receipts/journal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/events.hpp"

namespace moraven::receipts {
namespace {

using records::Value;

struct Journal {
  testing::TempWorkspace workspace;
  Receipt receipt = testing_support::sample_expense();

  // Has the shape of a real upsert payload, with a null content hash, so two events with the same
  // vendor hold identical content.
  Value payload(const std::string& vendor) {
    Receipt copy = receipt;
    copy.vendor = vendor;
    return Value(records::Object{{"receipt", records::to_value(receipt_event_payload(copy))}, {"contentHash", Value()}});
  }
  // An event another device wrote.
  void received(database::Connection& connection, const std::string& id, const std::vector<std::string>& parents,
                const std::string& vendor) {
    records::Array ids;
    for (const auto& p : parents) ids.emplace_back(p);
    // An event without parents is revision 1, one with parents revision 2, so two branches from
    // the same root share a revision. The new device id for each event makes it count as foreign.
    records::Object event{{"formatVersion", std::uint64_t{39}},   {"eventId", id},
                          {"receiptId", receipt.id},              {"revision", std::uint64_t{parents.empty() ? 1u : 2u}},
                          {"parentEventIds", Value(std::move(ids))}, {"occurredAt", "2026-08-15T10:00:00+00:00"},
                          {"deviceId", database::new_uuid_v4()},  {"kind", "upsert"},
                          {"payload", payload(vendor)}};
    ASSERT_TRUE(vault::append_local_event(connection, vault::Event{vault::EventKind::receipt, id, Value(std::move(event))})
                    .has_value());
  }
  std::vector<std::string> parents_of(database::Connection& connection, const std::string& id) {
    auto event = vault::load_event(connection, vault::EventKind::receipt, id).value();
    std::vector<std::string> out;
    for (const Value& p : event->find("parentEventIds")->as_array()) out.push_back(p.as_string());
    return out;
  }
};

TEST(ReceiptJournal, the_next_save_joins_heads_that_hold_the_same_content_and_follows_its_own_otherwise) {
  // Each round builds its own journal, so the fixed event ids can be used twice.
  for (bool same : {true, false}) {
    Journal journal;
    auto guard = journal.workspace.storage().lock_connection_for_swap();
    auto& connection = guard.connection();
    const std::string root = "10000000-0000-4000-8000-000000000001";
    const std::string left = "20000000-0000-4000-8000-000000000002";
    const std::string right = "30000000-0000-4000-8000-000000000003";
    journal.received(connection, root, {}, "Muster GmbH");
    journal.received(connection, left, {root}, "Muster AG");
    // The vendor alone decides whether the two heads agree: "Muster AG" twice, or "Muster AG"
    // against "Muster KG".
    journal.received(connection, right, {root}, same ? "Muster AG" : "Muster KG");
    // The row stands at the right branch, which makes that the device's own head.
    ASSERT_TRUE(connection
                    .run("INSERT INTO receipts(id, vendor, invoice_date, created_at, current_event_id) "
                         "VALUES(?1, '', '', '', ?2)",
                         {journal.receipt.id, right})
                    .has_value());
    auto saved = append_receipt_upsert_event(connection, journal.receipt, std::nullopt);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // Equal heads both become parents, in this order, and the branches are joined. With different
    // heads only the row's own event is followed, and the left one stays open as a conflict.
    if (same) EXPECT_THAT(journal.parents_of(connection, *saved), ::testing::ElementsAre(left, right));
    else EXPECT_THAT(journal.parents_of(connection, *saved), ::testing::ElementsAre(right));
  }
}

TEST(ReceiptJournal, an_upsert_always_carries_its_content_hash_and_a_delete_no_payload) {
  Journal journal;
  auto guard = journal.workspace.storage().lock_connection_for_swap();
  auto& connection = guard.connection();
  // No receipts row exists here; appending works all the same, because the update of the current
  // event then simply matches nothing.
  auto upsert = append_receipt_upsert_event(connection, journal.receipt, std::nullopt).value();
  auto stored = vault::load_event(connection, vault::EventKind::receipt, upsert).value();
  const Value* hash = stored->find("payload")->find("contentHash");
  // A key holding null is different from a missing key, so presence is checked before the value.
  ASSERT_NE(hash, nullptr);
  EXPECT_TRUE(hash->is_null());
  auto deleted = append_receipt_delete_event(connection, journal.receipt.id, "2026-03-01T10:00:00.000Z").value();
  EXPECT_EQ(vault::load_event(connection, vault::EventKind::receipt, deleted).value()->find("payload"), nullptr);
}

}  // namespace
}  // namespace moraven::receipts
