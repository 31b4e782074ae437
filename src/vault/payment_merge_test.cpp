/*
 * Follows payment events from one device to another: stored on one side, written as JSON, read
 * into a VerifiedVault and merged into the other side's database. The helpers take each of these
 * steps separately and release their guard on return, so a test can chain them. The last test
 * skips the merge and gives the reader single events that break one rule each.
 */
#include <gtest/gtest.h>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "testing/two_devices.hpp"
#include "vault/apply.hpp"
#include "vault/reading.hpp"

namespace moraven::vault {
namespace {

using records::PaymentEvent;
using records::Value;

// Fixed ids let the tests name an event as a parent before it exists. All payment events here
// belong to this one receipt.
constexpr const char* kReceipt = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
constexpr const char* kFirst = "10000000-0000-4000-8000-000000000001";
constexpr const char* kSecond = "20000000-0000-4000-8000-000000000002";

// The entry inside gets a new id on each call, so two events built with the same arguments still
// differ in content.
PaymentEvent payment_event(std::string id, std::vector<std::string> parents, std::int64_t cents) {
  records::Settlement settlement;
  settlement.entries.push_back(records::Entry{.id = database::new_uuid_v4(),
                                              .kind = records::EntryKind::payment,
                                              .date = "2026-03-02",
                                              .amountCents = cents});
  return PaymentEvent{.eventId = std::move(id),
                      .deviceId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                      .occurredAt = "2026-03-02T09:00:00+00:00",
                      .change = records::SettlementSet{.receiptId = kReceipt,
                                                       .parents = std::move(parents),
                                                       .settlement = std::move(settlement)}};
}

// What one device's payment events look like once read from the shared folder.
VerifiedVault vault_of(testing::TempWorkspace& device) {
  auto guard = device.storage().lock_connection_for_swap();
  VerifiedVault vault;
  const auto events = settlements::load_payment_events(guard.connection()).value();
  for (const PaymentEvent& event : events) {
    std::string bytes = records::write_json(event);
    // The bytes pass through the real reader, so an event that breaks its rules already fails here
    // and not in the merge.
    EXPECT_TRUE(read_vault_entry(EventEntry{EventKind::payment, event.eventId}, "payments/" + event.eventId + ".json",
                                 std::move(bytes), vault));
  }
  return vault;
}

// The missing export time stores the event as waiting, the state of a change made on that device.
void store_on(testing::TempWorkspace& device, const PaymentEvent& event) {
  auto guard = device.storage().lock_connection_for_swap();
  ASSERT_TRUE(settlements::store_payment_event(guard.connection(), event, std::nullopt));
}

std::vector<std::string> stored_ids(testing::TempWorkspace& device) {
  auto guard = device.storage().lock_connection_for_swap();
  std::vector<std::string> ids;
  const auto events = settlements::load_payment_events(guard.connection()).value();
  for (const auto& event : events) ids.push_back(event.eventId);
  return ids;
}

// The vault argument is complete before this function takes the write guard, so reading one device
// and writing the other do not overlap.
Result<MergeCount> merge_into(testing::TempWorkspace& device, const VerifiedVault& vault) {
  auto guard = device.storage().write_workspace();
  return apply_vault_to_database(device.storage(), guard.root(), vault);
}

TEST(PaymentMerge, another_devices_payment_event_arrives_with_its_import_time) {
  testing::TwoDevices devices;
  // Only device b has the event at first, so the merge into a must count exactly one.
  store_on(devices.b(), payment_event(kFirst, {}, 11900));
  auto merged = merge_into(devices.a(), vault_of(devices.b()));
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->events, 1u);
  EXPECT_EQ(stored_ids(devices.a()), std::vector<std::string>{kFirst});
  // Taken after merge_into and stored_ids have returned and given up their own guards.
  auto guard = devices.a().storage().lock_connection_for_swap();
  // An export time on the received event keeps it from being counted as waiting and published
  // again by this device.
  auto statement = guard.connection().prepare("SELECT exported_at IS NOT NULL FROM payment_events").value();
  ASSERT_TRUE(statement.step().value());
  EXPECT_EQ(statement.integer(0).value(), 1);
}

TEST(PaymentMerge, a_cycle_with_what_arrived_ends_the_merge_before_anything_is_stored) {
  testing::TwoDevices devices;
  // Each device names the other's event as the version it replaced.
  store_on(devices.a(), payment_event(kFirst, {kSecond}, 100));
  // Neither device sees a cycle alone, since each lacks the other's event. First naming second and
  // second naming first closes the circle only when both are put together.
  store_on(devices.b(), payment_event(kSecond, {kFirst}, 200));
  auto merged = merge_into(devices.a(), vault_of(devices.b()));
  EXPECT_EQ(merged ? "" : merged.error(), i18n::translate("core-receipts.paymentHistoryCycle"));
  // The event from b must not have been stored, so a holds what it had before.
  EXPECT_EQ(stored_ids(devices.a()), std::vector<std::string>{kFirst});
}

TEST(PaymentMerge, the_same_event_id_with_another_settlement_stops_the_sync) {
  testing::TwoDevices devices;
  // Both devices use the id kFirst, with 100 cents on one and 200 on the other.
  store_on(devices.a(), payment_event(kFirst, {}, 100));
  store_on(devices.b(), payment_event(kFirst, {}, 200));
  auto merged = merge_into(devices.a(), vault_of(devices.b()));
  ASSERT_FALSE(merged);
  const std::string subject = i18n::translate("core-storage.divergentPaymentEvent", {{"id", short_id(kFirst)}});
  // The error carries more text than the subject, so the subject is searched for within it.
  EXPECT_NE(merged.error().find(subject), std::string::npos) << merged.error();
  auto guard = devices.a().storage().lock_connection_for_swap();
  const auto kept = settlements::load_payment_events(guard.connection()).value();
  ASSERT_EQ(kept.size(), 1u);
  // The local settlement of 100 cents survives the refused merge.
  EXPECT_EQ(std::get<records::SettlementSet>(kept.front().change).settlement.entries.front().amountCents, 100);
}

TEST(PaymentMerge, the_vault_reader_holds_payment_events_to_the_payment_rules) {
  VerifiedVault vault;
  // Returns the error text, or an empty text on success. The entry and path always carry kFirst,
  // whatever id the event itself has.
  auto read = [&](const PaymentEvent& event, std::string_view extra = "") {
    std::string bytes = records::write_json(event);
    // Position 1 lies just behind the opening brace, so the extra member needs a trailing comma to
    // keep the JSON well formed.
    if (!extra.empty()) bytes.insert(1, extra);
    auto result = read_vault_entry(EventEntry{EventKind::payment, kFirst}, std::string("payments/") + kFirst + ".json",
                                   std::move(bytes), vault);
    return result ? std::string() : result.error();
  };
  EXPECT_EQ(read(payment_event(kFirst, {}, 100)), "");
  // The event inside says kSecond while its path says kFirst.
  EXPECT_EQ(read(payment_event(kSecond, {}, 100)), i18n::translate("core-storage.vaultPaymentEventInvalid"));
  // An event that names itself as its parent is the shortest possible cycle.
  EXPECT_EQ(read(payment_event(kFirst, {kFirst}, 100)), i18n::translate("core-receipts.vaultPaymentHistoryInvalid"));
  EXPECT_EQ(read(payment_event(kFirst, {}, 0)), i18n::translate("core-receipts.paymentDataInvalid"));
  // Otherwise the same valid event as in the first check; the unknown member alone causes the
  // refusal.
  EXPECT_EQ(read(payment_event(kFirst, {}, 100), R"("note":"x",)"),
            i18n::translate("core-storage.vaultFieldsUnsupported"));
}

}  // namespace
}  // namespace moraven::vault
