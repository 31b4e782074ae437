/*
 * Runs merging and binding between two devices with no vault folder in between: what device A
 * would publish is read into memory and handed straight to device B. The tests then compare the
 * returned result with what B holds, namely its receipt rows, settings and flags. An event in a
 * newer format serves as the entry that cannot be taken over. The last test needs one workspace
 * only and checks how the two channel keys replace each other.
 */
#include "vault/binding.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "testing/two_devices.hpp"
#include "vault/publishing.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

using test::receipt_row;
using test::receipt_value;
using test::record_receipt_change;
using test::setting;
using testing::TwoDevices;

// `kReceipt` is the receipt device A records; `kNewerReceipt` is named by the newer event alone,
// so no other entry depends on it. `kReceipt` also fills the newer event's device id.
constexpr const char* kReceipt = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
constexpr const char* kNewerEvent = "11111111-2222-4333-8444-555555555555";
constexpr const char* kNewerReceipt = "7a2d3c0f-8b4e-4d6f-8c9b-2e3f4a5b6c7d";

// What device A would publish: every vault path of its workspace with its bytes.
std::vector<VaultEntry> published_entries(storage::Storage& storage) {
  auto read = storage.read_workspace();
  auto connection = storage.lock_workspace_connection();
  EXPECT_TRUE(read && connection);
  std::vector<VaultEntry> entries;
  const auto paths = list_workspace_vault_paths(connection->connection(), read->root()).value();
  for (const auto& path : paths)
    entries.push_back({path, read_local_vault_entry(connection->connection(), read->root(), path).value()});
  return entries;
}

// Format version 40 is what marks the event as a newer program's. With the default receipt it can
// be set aside alone; passing `kReceipt` ties it to a receipt that A's own entries carry. In the
// format string doubled braces give single ones, and the four placeholders are the event, receipt,
// device and payload receipt ids.
VaultEntry newer_program_event(const char* receipt = kNewerReceipt) {
  return {fmt::format("events/{}.json", kNewerEvent),
          fmt::format(R"({{"formatVersion":40,"eventId":"{}","receiptId":"{}","revision":1,"parentEventIds":[],)"
                      R"("occurredAt":"2026-01-02T03:04:05+00:00","deviceId":"{}","kind":"upsert",)"
                      R"("payload":{{"receipt":{{"id":"{}"}}}}}})",
                      kNewerEvent, receipt, kReceipt, receipt)};
}

// Runs plain SQL, so a test can plant a setting or a trigger without going through the functions
// it checks. A failed assertion leaves only this helper, and the calling test goes on.
void run_sql(storage::Storage& storage, const std::string& sql) {
  auto guard = storage.lock_connection_for_swap();
  auto done = guard.connection().execute(sql);
  ASSERT_TRUE(done.has_value()) << done.error();
}

// All three cases merge the same entries, A's receipt plus one newer event, and differ only in the
// channel set on B. The merge succeeds each time with one problem; only the flag depends on the
// channel.
TEST(VaultBinding, a_newer_program_raises_the_update_flag_only_while_a_channel_is_configured) {
  struct Case {
    const char* channel_sql;
    bool flag_expected;
  } cases[] = {
      {"", false},
      {"INSERT INTO settings(key, value) VALUES('sync_location', '/tmp/vault')", true},
      {"INSERT INTO settings(key, value) VALUES('sync_provider', 'dropbox')", true},
  };
  for (const auto& c : cases) {
    TwoDevices devices;
    record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0),
                          {});
    auto& storage = devices.b().storage();
    if (*c.channel_sql != '\0') run_sql(storage, c.channel_sql);
    auto entries = published_entries(devices.a().storage());
    entries.push_back(newer_program_event());

    auto merged = refresh_vault_binding(storage, std::move(entries));
    ASSERT_TRUE(merged.has_value()) << merged.error();
    ASSERT_THAT(merged->problems, ::testing::SizeIs(1)) << c.channel_sql;
    EXPECT_EQ(merged->problems.front().message, i18n::translate("core-storage.newerVaultFormat"));
    // The event's id is fixed, so a second call gives the same path as the entry pushed above.
    EXPECT_THAT(merged->applied_paths, ::testing::Not(::testing::Contains(newer_program_event().path)));
    EXPECT_EQ(storage.vault_needs_update.load(), c.flag_expected) << c.channel_sql;
    EXPECT_EQ(receipt_row(storage, kReceipt).vendor, "Alpha") << "the other entries still arrive";
  }
}

// Here the newer event names the receipt that A also publishes. Setting it aside alone would give
// B only part of what the vault holds on that receipt, so the merge fails and A's event stays out
// too.
TEST(VaultBinding, an_entry_set_aside_stops_the_merge_when_a_kept_event_of_its_receipt_would_arrive) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0), {});
  auto entries = published_entries(devices.a().storage());
  entries.push_back(newer_program_event(kReceipt));
  auto merged = refresh_vault_binding(devices.b().storage(), std::move(entries));
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error(), i18n::translate("core-storage.newerVaultFormat"));
  EXPECT_FALSE(receipt_row(devices.b().storage(), kReceipt).exists) << "nothing of the receipt arrived";
}

// The first merge brings one event and raises the flag. Merging the same entries again brings
// none, and the flag must then keep whatever value it had.
TEST(VaultBinding, the_merged_flag_moves_only_when_the_merge_applied_something) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0), {});
  auto& storage = devices.b().storage();
  auto first = refresh_vault_binding(storage, published_entries(devices.a().storage()));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->count.events, 1u);
  EXPECT_TRUE(storage.merged_since_snapshot.load());

  // Both starting values are needed: `true` catches a merge that lowers the flag, `false` one that
  // raises it without cause.
  for (bool before : {true, false}) {
    storage.merged_since_snapshot.store(before);
    auto again = refresh_vault_binding(storage, published_entries(devices.a().storage()));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->count.events, 0u);
    EXPECT_EQ(storage.merged_since_snapshot.load(), before);
  }
}

// While the app is updating, the refresh has to fail with that reason and leave nothing of the
// entries behind.
TEST(VaultBinding, an_unavailable_workspace_drops_the_entries) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0), {});
  auto& storage = devices.b().storage();
  storage.app_updating.store(true);
  auto merged = refresh_vault_binding(storage, published_entries(devices.a().storage()));
  // Cleared before the checks, so that the flag cannot get in the way of reading B's receipt row.
  storage.app_updating.store(false);
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error(), i18n::translate("core-storage.appUpdating"));
  EXPECT_FALSE(receipt_row(storage, kReceipt).exists);
}

TEST(VaultBinding, binding_records_the_vault_and_its_channel) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0), {});
  auto& storage = devices.b().storage();
  auto snapshot = bind_vault(storage, published_entries(devices.a().storage()), SyncSetting::provider("icloudDrive"));
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_THAT(*snapshot, ::testing::StartsWith("{"));
  EXPECT_EQ(receipt_row(storage, kReceipt).vendor, "Alpha");
  EXPECT_EQ(setting(storage, "vault_bound"), "1");
  EXPECT_EQ(setting(storage, "sync_provider"), "icloudDrive");
  // `bind_vault` writes no vault id itself; after the merge both devices have to agree on it.
  EXPECT_EQ(setting(storage, "vault_id"), setting(devices.a().storage(), "vault_id"));
}

// Pins down that the steps of a binding are not undone together: the merge and the bound mark
// survive an error in the step after them.
TEST(VaultBinding, a_failing_channel_write_keeps_the_merge_and_the_bound_mark) {
  TwoDevices devices;
  record_receipt_change(devices.a().storage(), devices.a().root(), kReceipt, receipt_value(kReceipt, "Alpha", 1.0), {});
  auto& storage = devices.b().storage();
  // The trigger refuses only the `sync_provider` row, so the write of `vault_bound` just before it
  // goes through.
  run_sql(storage,
          "CREATE TRIGGER refuse_provider BEFORE INSERT ON settings WHEN NEW.key = 'sync_provider' "
          "BEGIN SELECT RAISE(ABORT, 'provider refused'); END");
  auto snapshot = bind_vault(storage, published_entries(devices.a().storage()), SyncSetting::provider("webdav"));
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_THAT(snapshot.error(), ::testing::HasSubstr("provider refused"));
  EXPECT_EQ(setting(storage, "vault_bound"), "1");
  EXPECT_EQ(setting(storage, "sync_provider"), "");
  EXPECT_EQ(receipt_row(storage, kReceipt).vendor, "Alpha");
}

// The refresh by itself would succeed here and report one problem. `bind_vault` turns that problem
// into a failure before it reaches either of its settings.
TEST(VaultBinding, an_entry_set_aside_binds_nothing) {
  TwoDevices devices;
  auto& storage = devices.b().storage();
  auto entries = published_entries(devices.a().storage());
  entries.push_back(newer_program_event());
  auto snapshot = bind_vault(storage, std::move(entries), SyncSetting::location("/tmp/vault"));
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_EQ(snapshot.error(), i18n::translate("core-storage.newerVaultFormat"));
  EXPECT_EQ(setting(storage, "vault_bound"), "");
  EXPECT_EQ(setting(storage, "sync_location"), "");
}

// Goes from location to provider and back, so each key is once the one written and once the one
// removed. The removed key must read as absent.
TEST(VaultBinding, one_channel_replaces_the_other) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& connection = guard.connection();
  ASSERT_TRUE(set_sync_location(connection, SyncSetting::location("/srv/vault")).has_value());
  ASSERT_TRUE(set_sync_location(connection, SyncSetting::provider("dropbox")).has_value());
  EXPECT_EQ(database::read_setting(connection, "sync_provider").value(), "dropbox");
  EXPECT_EQ(database::read_setting(connection, "sync_location").value(), std::nullopt);
  ASSERT_TRUE(set_sync_location(connection, SyncSetting::location("/srv/vault")).has_value());
  EXPECT_EQ(database::read_setting(connection, "sync_location").value(), "/srv/vault");
  EXPECT_EQ(database::read_setting(connection, "sync_provider").value(), std::nullopt);
}

}  // namespace
}  // namespace moraven::vault
