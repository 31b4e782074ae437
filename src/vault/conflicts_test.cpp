/*
 * Tests listing and resolving receipt conflicts on the database of a temporary workspace. The
 * first test builds a small fork through append_local_event, makes the resolution fail on a
 * blocked file path, checks that the journal is unchanged and then repeats the same choice with
 * success. The second writes random journals straight into sync_events and compares the listing
 * for some receipts with the full listing filtered to them.
 */
#include "vault/conflicts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/apply.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

using records::Value;

// Every event made by upsert() belongs to this one receipt, so events with a common parent fork
// its graph.
const std::string kReceipt = "c0000000-0000-4000-8000-00000000000c";
// Serves as the content hash in the payload and as the name of the original in the synced folder,
// which is how the first test knows which path to block.
const std::string kHash(64, 'a');

// Returns the id so that later events can name it as a parent. The hash and the other receipt
// arguments are fixed, so two events differ in content only through the vendor.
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

// A failed read gives -1, which no expected count equals.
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
  // This event and the next both name only the first as parent, so neither follows the other: two
  // heads with different vendors, hence one conflict.
  std::string left = upsert(connection, "00000002-0000-4000-8000-000000000000", {first}, "Zwei", 2);
  std::string right = upsert(connection, "00000003-0000-4000-8000-000000000000", {first}, "Drei", 2);
  ASSERT_EQ(list_receipt_conflicts(connection).value().size(), 1u);
  // Where the received original belongs there is a folder: the row cannot be written.
  std::filesystem::create_directories(synced_originals_dir(workspace.root()) / (kHash + ".pdf"));
  auto resolved = resolve_receipt_conflict(connection, workspace.root(), kReceipt, left, {left, right});
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error(), i18n::translate("core-storage.receiptPathUnexpectedType"));
  // The resolution event is appended before the rows are written, so a count of 3 shows that the
  // failure took it back.
  EXPECT_EQ(event_count(connection), 3) << "no resolution event was kept";
  EXPECT_EQ(list_receipt_conflicts(connection).value().size(), 1u);
  // Once the folder is gone the same choice goes through.
  std::filesystem::remove(synced_originals_dir(workspace.root()) / (kHash + ".pdf"));
  ASSERT_TRUE(resolve_receipt_conflict(connection, workspace.root(), kReceipt, left, {left, right}).has_value());
  // Three events plus the one resolution event, whose parents are both heads.
  EXPECT_EQ(event_count(connection), 4);
  EXPECT_TRUE(list_receipt_conflicts(connection).value().empty());
}

// What a conflict lists, to compare two listings by.
std::vector<std::string> described(const std::vector<ReceiptConflict>& conflicts) {
  // One line per conflict, with its versions in order, so comparing two results also compares the
  // order. The time of a version is not part of the line.
  std::vector<std::string> lines;
  for (const ReceiptConflict& conflict : conflicts) {
    std::string line = conflict.receiptId + (conflict.invoiceGroup ? " group" : "");
    for (const ConflictVersion& version : conflict.versions)
      line += " " + version.eventId + "/" + version.kind + "/" + records::write_json(version.receipt);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The conflicts among some receipts are those of all that name them:
// journals of random shapes (forks, heads of the same content, parents of
// other receipts, single events), receipts asked for with and without events.
TEST(ReceiptConflicts, of_some_receipts_are_those_of_all_that_name_them) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& connection = guard.connection();
  int found = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The seed drives the choices of shape; the ids are still fresh UUIDs on each run, so the
    // order by id can vary.
    std::mt19937 random(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // Each seed starts from an empty journal, or the conflicts of earlier ones would be counted
    // again.
    ASSERT_TRUE(connection.run("DELETE FROM sync_events"));
    std::vector<std::string> receipts;
    for (int i = 0; i < 12; ++i) receipts.push_back(database::new_uuid_v4());
    std::vector<std::string> events;
    // Between 10 and 39 events for 12 receipts.
    for (int i = 0, count = 10 + pick(30); i < count; ++i) {
      std::vector<std::string> parents;
      // Up to two parents from the events so far, whatever receipt they belong to; the same one
      // may be drawn twice.
      for (int p = pick(3); p > 0 && !events.empty(); --p) parents.push_back(events[pick(static_cast<int>(events.size()))]);
      const std::string id = database::new_uuid_v4();
      // Only two payloads exist, so heads with the same content, which must not be listed, come up
      // often.
      const std::string payload = R"({"notes":")" + std::to_string(pick(2)) + R"("})";
      // Inserted directly, as the shapes wanted here include parents from other receipts. One draw
      // in five goes to the first receipt and the rest are spread over all twelve, so it gets
      // about 27 percent of the events (1/5 + 4/5 × 1/12) and is likely to fork.
      ASSERT_TRUE(connection.run("INSERT INTO sync_events VALUES(?1, ?2, 1, '2026-01-01T10:00:00Z', 'd-1', 'create', "
                                 "?3, NULL, 3, ?4, NULL, NULL)",
                                 {id, receipts[pick(5) == 0 ? 0 : pick(static_cast<int>(receipts.size()))], payload,
                                  records::write_json(parents)}));
      events.push_back(id);
    }
    const std::vector<ReceiptConflict> all = list_receipt_conflicts(connection).value();
    found += static_cast<int>(all.size());
    std::vector<std::string> asked;
    for (const std::string& id : receipts)
      if (pick(2) == 0) asked.push_back(id);
    std::vector<ReceiptConflict> expected;
    for (const ReceiptConflict& conflict : all)
      if (std::ranges::find(asked, conflict.receiptId) != asked.end()) expected.push_back(conflict);
    EXPECT_EQ(described(list_receipt_conflicts_of(connection, asked).value()), described(expected));
  }
  // Two empty listings would also be equal; more than one conflict per seed on average shows that
  // the comparison had something to compare.
  EXPECT_GT(found, 40);
}

}  // namespace
}  // namespace moraven::vault
