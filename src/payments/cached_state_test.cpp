// The settlement state that readers share must always equal a fresh replay:
// after each kind of write the next read is checked against one built from
// the database as it is.

#include <gtest/gtest.h>

#include "master_data/bodies.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "settlements/validation.hpp"
#include "testing/two_devices.hpp"
#include "vault/apply.hpp"
#include "vault/reading.hpp"

namespace moraven::payments {
// Declared by hand so that the fixture can register these commands without a header. The signature
// has to match the definition.
void register_commands(app::CommandRegistry& registry);
}
namespace moraven::trash {
void register_commands(app::CommandRegistry& registry);
}

namespace moraven::payments {
namespace {

using receipts::testing_support::ReceiptWorkspace;
using receipts::testing_support::sample_expense;
using records::Receipt;
using settlements::LiveSettlements;

// Pairs each id with its version, so that a list holding an outdated copy of a receipt differs
// even though the ids agree. The order of the receipts counts as well.
std::vector<std::string> ids_of(std::span<const Receipt> receipts) {
  std::vector<std::string> ids;
  for (const Receipt& receipt : receipts)
    ids.push_back(receipt.id + "@" + receipt.versionEventId.value_or(""));
  return ids;
}

// What of the payment slices can differ when the state is stale.
std::vector<std::string> slices_of(const settlements::SettlementState& state) {
  // A missing date becomes "open" and a missing amount -1, which keeps an absent amount apart from
  // a paid amount of zero.
  std::vector<std::string> slices;
  for (const auto& slice : state.paymentSlices)
    slices.push_back(slice.receipt.id + " " + slice.paymentDate.value_or("open") + " " +
                     std::to_string(slice.paidAmountEur.value_or(-1)) + " " + slice.partnerVatId +
                     (slice.excluded ? " excluded" : ""));
  return slices;
}

// Changes the workspace through commands or direct writes, and compares the state shared by
// readers with one built for the comparison.
class CachedSettlementState : public ::testing::Test, public ReceiptWorkspace {
 protected:
  CachedSettlementState() {
    register_commands(app.commands());
    trash::register_commands(app.commands());
  }

  // Holds the connection only for the read itself; the returned pointer keeps the state alive
  // after that. A failed read is reported and gives a null pointer, which callers that dereference
  // it do not check.
  std::shared_ptr<const LiveSettlements> cached() {
    auto guard = connection_guard();
    auto live = settlements::cached_live_settlements(workspace.storage(), guard.connection(),
                                                     receipts::settlement_reads());
    EXPECT_TRUE(live) << (live ? "" : live.error());
    return live.value_or(nullptr);
  }

  // The shared read equals a replay of the database as it is now.
  void expect_fresh(const std::string& after) {
    SCOPED_TRACE(after);
    // The shared read comes first and has given its connection back before the next guard is
    // taken, so this helper does not hold two at once.
    const auto shared = cached();
    // Ends only this helper; the test that called it goes on.
    ASSERT_TRUE(shared);
    auto guard = connection_guard();
    const auto receipts = receipts::list_live_receipts(guard.connection()).value();
    // The reference is built from the receipts just listed, through the same connection, so both
    // belong to the same moment.
    const auto state =
        settlements::settlement_state_for(guard.connection(), receipts, receipts::settlement_reads()).value();
    // Receipts are compared by id and version, the rest of the state part by part, so a failure
    // shows which part is stale.
    EXPECT_EQ(ids_of(shared->receipts), ids_of(receipts));
    EXPECT_EQ(settlements::receipt_settlements(shared->state), settlements::receipt_settlements(state));
    EXPECT_EQ(shared->state.conflicts, state.conflicts);
    EXPECT_EQ(shared->state.consumedAdvances, state.consumedAdvances);
    EXPECT_EQ(shared->state.mergedPartners, state.mergedPartners);
    EXPECT_EQ(slices_of(shared->state), slices_of(state));
  }

  // Returns the receipt as the command saved it, with its version. Later steps must go on with
  // this copy, because saving, paying and deleting send the version along.
  Receipt stored(Receipt receipt) { return saved(call("save_receipt", save_args(receipt, false))); }

  // Also finds a receipt that is in the trash, which the restore step relies on. Throws if the id
  // is unknown.
  Receipt reread(const std::string& id) {
    auto guard = connection_guard();
    return receipts::load_receipt_by_id(guard.connection(), id).value().value();
  }

  // Reads through the shared state, so asking for the heads also puts a current state in place for
  // readers. A receipt without payment events gives an empty list.
  std::vector<std::string> heads_of(const std::string& receipt_id) {
    const auto live = cached();
    auto found = live->state.versions.find(receipt_id);
    return found == live->state.versions.end() ? std::vector<std::string>{} : found->second;
  }

  // Collecting the heads reads the shared state just before the command runs, so the payment meets
  // a state that was built without it.
  void pay(const Receipt& receipt, const std::string& date) {
    const auto reply =
        call("save_receipt_full_payment",
             R"({"receiptId":")" + receipt.id + R"(","receiptVersion":)" +
                 (receipt.versionEventId ? records::write_json(*receipt.versionEventId) : "null") +
                 R"(,"request":{"payment":{"date":")" + date + R"(","full":true},"expectedVersions":)" +
                 records::write_json(heads_of(receipt.id)) + "}}");
    ASSERT_TRUE(reply.ok()) << reply.text();
  }

  // Sends the whole settlement, which takes the place of the current one; an empty one clears the
  // payments. The reply is returned unchecked, so the caller has to look at it.
  app::Reply save_settlement(const Receipt& receipt, const records::Settlement& settlement) {
    return call("save_receipt_payments",
                R"({"request":{"receiptId":")" + receipt.id + R"(","receiptVersion":)" +
                    (receipt.versionEventId ? records::write_json(*receipt.versionEventId) : "null") +
                    R"(,"expectedVersions":)" + records::write_json(heads_of(receipt.id)) +
                    R"(,"settlement":)" + records::write_json(settlement) + R"(,"advanceVersions":{}}})");
  }

  // Writes the partner directly, without a command, and returns the id even when saving failed;
  // the failure is still reported.
  std::string saved_partner(const std::string& name) {
    records::Customer partner;
    partner.id = database::new_uuid_v4();
    partner.name = name;
    auto saved = master_data::save_customer_body(workspace.storage(), partner);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    return partner.id;
  }
};

// One workspace goes through the writes in turn, each building on the one before, and is compared
// after each. A state that survived a write would differ in the part that write changed.
TEST_F(CachedSettlementState, a_read_after_each_kind_of_write_equals_a_fresh_replay) {
  Receipt first = stored(sample_expense());
  Receipt second = sample_expense();
  second.vendor = "Zweite GmbH";
  second.netAmount = 200;
  second.vatAmount = 38;
  second.deductibleVatAmount = 38;
  second.grossAmount = 238;
  second = stored(second);
  expect_fresh("saving two receipts");

  pay(first, "2026-08-20");
  expect_fresh("a payment");
  EXPECT_TRUE(cached()->state.settlements.contains(first.id));

  (void)cached();
  // Changing the notes touches no amount and no payment, so a stale state shows here through the
  // receipt's version rather than through its settlement.
  second.notes = "geändert";
  second = stored(second);
  expect_fresh("a receipt save");

  (void)cached();
  ASSERT_TRUE(call("delete_receipt",
                   R"({"id":")" + second.id + R"(","expectedEventId":")" + *second.versionEventId + "\"}")
                  .ok());
  expect_fresh("moving a receipt to the trash");
  // A receipt in the trash leaves the shared list, so only the first one remains.
  EXPECT_EQ(cached()->receipts.size(), 1u);

  // The copy in second still holds the version from before the delete, so the current one is read
  // from the database.
  const std::string deleted_version = *reread(second.id).versionEventId;
  ASSERT_TRUE(
      call("restore_receipt", R"({"id":")" + second.id + R"(","expectedEventId":")" + deleted_version + "\"}")
          .ok());
  expect_fresh("restoring it");
  EXPECT_EQ(cached()->receipts.size(), 2u);

  const std::string source = saved_partner("Quelle GmbH");
  const std::string target = saved_partner("Ziel GmbH");
  // Read again because the copy predates both the delete and the restore.
  second = reread(second.id);
  second.partnerId = source;
  second = stored(second);
  expect_fresh("naming a partner");
  // The merge saves no receipt and records no payment here, so this step shows that a change to
  // the master data alone also reaches the shared state.
  ASSERT_TRUE(master_data::merge_master_data_body(workspace.storage(), "customer", source, target));
  expect_fresh("merging partners");
  EXPECT_EQ(cached()->state.mergedPartners.at(source), target);
}

// The payment dialog's save leaves the state its transaction replayed for
// the readers; it must be the one a replay after the commit makes.
TEST_F(CachedSettlementState, the_state_a_payment_save_leaves_for_readers_equals_a_fresh_replay) {
  // The second receipt is paid beforehand, so that the state left by saving the first has to carry
  // a settlement the save did not touch.
  const Receipt first = stored(sample_expense());
  Receipt second = sample_expense();
  second.vendor = "Zweite GmbH";
  second = stored(second);
  pay(second, "2026-08-19");
  (void)cached();

  // Two kinds of entry in one save, a part payment of 5000 and a discount of 200, both recorded
  // with the same settlement.
  const records::Settlement parts{
      .entries = {settlements::new_settlement_entry(records::EntryKind::payment, "2026-08-20", 5000),
                  settlements::new_settlement_entry(records::EntryKind::discount, "2026-08-21", 200)}};
  const auto saved = save_settlement(first, parts);
  ASSERT_TRUE(saved.ok()) << saved.text();
  expect_fresh("saving part payments and a discount");
  EXPECT_TRUE(cached()->state.settlements.contains(first.id));
  // A state replayed for the saved receipt alone would lack this settlement.
  EXPECT_TRUE(cached()->state.settlements.contains(second.id));

  // Saving an empty settlement takes the entries away again, and the receipt then drops out of the
  // settlements.
  const auto again = save_settlement(first, records::Settlement{});
  ASSERT_TRUE(again.ok()) << again.text();
  expect_fresh("clearing the payments again");
  EXPECT_FALSE(cached()->state.settlements.contains(first.id));

  // A refused save keeps nothing of its transaction.
  const auto refused = call("save_receipt_payments",
                            R"({"request":{"receiptId":")" + first.id + R"(","receiptVersion":)" +
                                records::write_json(*first.versionEventId) +
                                R"(,"expectedVersions":["00000000-0000-4000-8000-000000000000"],"settlement":)" +
                                records::write_json(parts) + R"(,"advanceVersions":{}}})");
  // The expected version is a made-up id that no event has, while the receipt version is right, so
  // the refusal concerns the payments.
  EXPECT_FALSE(refused.ok());
  expect_fresh("a refused save");
  // The refused request carried the same entries as the first save; had its state been kept, the
  // receipt would show up here again.
  EXPECT_FALSE(cached()->state.settlements.contains(first.id));
}

// The payment comes in through a vault merge instead of a command, so no payment command on this
// device can refresh the shared state for it.
TEST_F(CachedSettlementState, a_read_after_another_devices_payments_arrive_equals_a_fresh_replay) {
  const Receipt receipt = stored(sample_expense());
  // Puts a state without the payment in place before the merge and keeps it alive.
  const auto before = cached();
  EXPECT_FALSE(before->state.settlements.contains(receipt.id));

  // The other device pays the same receipt; its event reaches this one
  // through the vault.
  testing::TempWorkspace other;
  // Built by hand with a device id of its own and no parents, as the first payment event of this
  // receipt.
  const records::PaymentEvent event{
      .eventId = database::new_uuid_v4(),
      .deviceId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
      .occurredAt = "2026-08-21T09:00:00+00:00",
      .change = records::SettlementSet{
          .receiptId = receipt.id,
          .settlement = {.entries = {records::Entry{.id = database::new_uuid_v4(),
                                                    .kind = records::EntryKind::payment,
                                                    .date = "2026-08-21",
                                                    .amountCents = 11900}}}}};
  vault::VerifiedVault vault;
  // The event is written out as JSON and read back into the vault, where entry, path and content
  // name the same event id.
  ASSERT_TRUE(vault::read_vault_entry(vault::EventEntry{vault::EventKind::payment, event.eventId},
                                      "payments/" + event.eventId + ".json", records::write_json(event),
                                      vault));
  {
    // The block gives the write guard back before the comparison below asks for a connection.
    auto guard = workspace.storage().write_workspace();
    auto merged = vault::apply_vault_to_database(workspace.storage(), guard.root(), vault);
    ASSERT_TRUE(merged) << merged.error();
    // Exactly one merged event shows that the payment was taken in and not skipped.
    EXPECT_EQ(merged->events, 1u);
  }
  expect_fresh("another device's payment");
  EXPECT_TRUE(cached()->state.settlements.contains(receipt.id));
}

// Reads the state once inside an open transaction and again after it was given up, to show that
// the first read does not reach later readers.
TEST_F(CachedSettlementState, a_rolled_back_write_leaves_the_read_equal_to_the_database) {
  const Receipt receipt = stored(sample_expense());
  (void)cached();
  {
    auto guard = connection_guard();
    // Declared after the guard, so it is destroyed first, while the connection is still held. It
    // is not committed, and leaving the block therefore rolls the payment back.
    auto transaction = database::Transaction::begin(guard.connection()).value();
    ASSERT_TRUE(settlements::append_payment_event(
        guard.connection(),
        records::SettlementSet{.receiptId = receipt.id,
                               .settlement = {.entries = {records::Entry{.id = database::new_uuid_v4(),
                                                                         .kind = records::EntryKind::payment,
                                                                         .date = "2026-08-22",
                                                                         .amountCents = 100}}}}));
    // Inside the transaction a reader sees the write, and keeps nothing of it.
    auto inside = settlements::cached_live_settlements(workspace.storage(), guard.connection(),
                                                       receipts::settlement_reads());
    // Reads through the connection that holds the transaction, because the helper cached() would
    // take a guard of its own and this block already has one.
    ASSERT_TRUE(inside) << inside.error();
    EXPECT_TRUE((*inside)->state.settlements.contains(receipt.id));
  }
  expect_fresh("a rolled-back payment");
  // Had the read inside the transaction been kept, this would still find the payment of 100 cents
  // that the database no longer has.
  EXPECT_FALSE(cached()->state.settlements.contains(receipt.id));
}

// Compares addresses, not contents: an equal state built anew would fail the first check.
TEST_F(CachedSettlementState, readers_share_one_state_until_the_database_changes) {
  const Receipt receipt = stored(sample_expense());
  // Holding this pointer keeps the old state in memory, so a new state cannot land on the same
  // address and make the last check fail by chance.
  const auto first = cached();
  EXPECT_EQ(cached().get(), first.get());
  pay(receipt, "2026-08-20");
  EXPECT_NE(cached().get(), first.get());
}

}  // namespace
}  // namespace moraven::payments
