// Resolving a conflict between an edit and the deletion of a whole invoice
// group, on one workspace that holds both devices' events.
#include <gtest/gtest.h>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/apply.hpp"
#include "vault/conflicts.hpp"
#include "vault/test_support.hpp"

namespace moraven::vault {
namespace {

using records::Value;

const std::string kA = "a0000000-0000-4000-8000-00000000000a";
const std::string kB = "b0000000-0000-4000-8000-00000000000b";

// Appends hand-built events to one database, which allows histories that normal recording would
// not produce in this order. It borrows the connection, so the guard that owns it must outlive it.
struct Store {
  database::Connection& connection;
  // Counts across both receipts: the five events of a run get revisions 1 to 5 in the order they
  // are made.
  std::uint64_t revision = 1;

  // The vendor decides the kind: with one the event is an upsert carrying a receipt, without one a
  // delete, which may name its invoice group.
  std::string event(const std::string& id, const std::string& receipt, const std::vector<std::string>& parents,
                    std::optional<std::string> vendor, std::optional<Value> deletion = std::nullopt) {
    records::Array ids;
    for (const auto& p : parents) ids.emplace_back(p);
    records::Object e{{"formatVersion", std::uint64_t{39}},
                      {"eventId", id},
                      {"receiptId", receipt},
                      {"revision", revision++},
                      {"parentEventIds", Value(std::move(ids))},
                      {"occurredAt", "2026-02-01T10:00:00+00:00"},
                      {"deviceId", database::local_device_id(connection).value()},
                      {"kind", vendor ? "upsert" : "delete"}};
    if (vendor) e.set("payload", Value(records::Object{{"receipt", test::receipt_value(receipt, *vendor, 1.0)}}));
    if (deletion) e.set("deletion", *deletion);
    // This only stores the event; the receipts change when apply_receipt_events runs.
    auto stored = append_local_event(connection, Event{EventKind::receipt, id, Value(std::move(e))});
    EXPECT_TRUE(stored.has_value()) << stored.error();
    return id;
  }
};

// Pads the number to eight digits, so uuid(3) starts with 00000003.
std::string uuid(int n) { return fmt::format("{:08d}-0000-4000-8000-000000000000", n); }

TEST(InvoiceGroup, choosing_the_edit_brings_the_whole_group_back_unless_a_member_moved_on) {
  for (bool member_moved_on : {false, true}) {
    testing::TempWorkspace workspace;
    // Kept in an optional so that it can be released before the rows are read through the storage.
    auto held = std::make_optional(workspace.storage().lock_connection_for_swap());
    auto& guard = *held;
    Store store{guard.connection()};
    std::string a1 = store.event(uuid(1), kA, {}, "A eins");
    std::string b1 = store.event(uuid(2), kB, {}, "B eins");
    // The group records for each member the version it had when it was deleted, here a1 and b1.
    Value group(records::Object{
        {"sourceId", kA},
        {"reason", "Storno"},
        {"members", Value(records::Array{Value(records::Object{{"id", kA}, {"versionEventId", a1}}),
                                         Value(records::Object{{"id", kB}, {"versionEventId", b1}})})}});
    store.event(uuid(3), kA, {a1}, std::nullopt, group);
    if (member_moved_on) {
      // B now stands on a version after b1, so it no longer matches what the group recorded.
      store.event(uuid(4), kB, {b1}, "B zwei");
    } else {
      store.event(uuid(4), kB, {b1}, std::nullopt, group);
    }
    // Shares the parent a1 with the deletion, which makes the two a fork.
    std::string edit = store.event(uuid(5), kA, {a1}, "A geändert");
    ASSERT_TRUE(apply_receipt_events(guard.connection(), workspace.root(), {kA, kB}).has_value());
    auto conflicts = list_receipt_conflicts(guard.connection()).value();
    // Only kA is forked; kB has a single line of events in both runs.
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_TRUE(conflicts.front().invoiceGroup);
    auto resolved = resolve_receipt_conflict(guard.connection(), workspace.root(), kA, edit, {uuid(3), edit});
    if (member_moved_on) {
      ASSERT_FALSE(resolved.has_value());
      EXPECT_EQ(resolved.error(), i18n::translate("core-storage.invoiceGroupChanged"));
      // The refusal is complete: kA keeps its conflict and can be resolved later.
      EXPECT_EQ(list_receipt_conflicts(guard.connection()).value().size(), 1u) << "nothing changed";
      continue;
    }
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    held.reset();
    auto a = test::receipt_row(workspace.storage(), kA);
    auto b = test::receipt_row(workspace.storage(), kB);
    EXPECT_EQ(a.vendor, "A geändert");
    EXPECT_FALSE(a.deleted_at.has_value());
    // Resolving kA alone also restores kB, with the content of b1.
    EXPECT_EQ(b.vendor, "B eins");
    EXPECT_FALSE(b.deleted_at.has_value()) << "the other invoice left the trash";
  }
}

}  // namespace
}  // namespace moraven::vault
