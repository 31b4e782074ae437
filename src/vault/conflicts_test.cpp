#include "vault/conflicts.hpp"

#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/apply.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

using records::Value;

const std::string kReceipt = "c0000000-0000-4000-8000-00000000000c";
const std::string kHash(64, 'a');

std::string upsert(database::Connection& connection, const std::string& id, const std::vector<std::string>& parents,
                   const std::string& vendor, std::uint64_t revision) {
  records::Array ids;
  for (const auto& p : parents) ids.emplace_back(p);
  records::Object e{{"formatVersion", std::uint64_t{39}},
                    {"eventId", id},
                    {"receiptId", kReceipt},
                    {"revision", revision},
                    {"parentEventIds", Value(std::move(ids))},
                    {"occurredAt", "2026-02-01T10:00:00+00:00"},
                    {"deviceId", database::local_device_id(connection).value()},
                    {"kind", "upsert"},
                    {"payload", Value(records::Object{{"receipt", test::receipt_value(kReceipt, vendor, 1.0, "a.pdf")},
                                                      {"contentHash", kHash}})}};
  auto stored = append_local_event(connection, Event{EventKind::receipt, id, Value(std::move(e))});
  EXPECT_TRUE(stored.has_value()) << stored.error();
  return id;
}

std::int64_t event_count(database::Connection& connection) {
  auto statement = connection.prepare("SELECT COUNT(*) FROM sync_events");
  EXPECT_TRUE(statement && statement->step().value_or(false));
  return statement->integer(0).value_or(-1);
}

TEST(ConflictResolution, a_resolution_whose_rows_cannot_follow_changes_nothing) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& connection = guard.connection();
  std::string first = upsert(connection, "00000001-0000-4000-8000-000000000000", {}, "Eins", 1);
  std::string left = upsert(connection, "00000002-0000-4000-8000-000000000000", {first}, "Zwei", 2);
  std::string right = upsert(connection, "00000003-0000-4000-8000-000000000000", {first}, "Drei", 2);
  ASSERT_EQ(list_receipt_conflicts(connection).value().size(), 1u);
  // Where the received original belongs there is a folder: the row cannot be written.
  std::filesystem::create_directories(synced_originals_dir(workspace.root()) / (kHash + ".pdf"));
  auto resolved = resolve_receipt_conflict(connection, workspace.root(), kReceipt, left, {left, right});
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error(), i18n::translate("core-storage.receiptPathUnexpectedType"));
  EXPECT_EQ(event_count(connection), 3) << "no resolution event was kept";
  EXPECT_EQ(list_receipt_conflicts(connection).value().size(), 1u);
  // Once the folder is gone the same choice goes through.
  std::filesystem::remove(synced_originals_dir(workspace.root()) / (kHash + ".pdf"));
  ASSERT_TRUE(resolve_receipt_conflict(connection, workspace.root(), kReceipt, left, {left, right}).has_value());
  EXPECT_EQ(event_count(connection), 4);
  EXPECT_TRUE(list_receipt_conflicts(connection).value().empty());
}

}  // namespace
}  // namespace moraven::vault
