/*
 * Exercises the cycle check on hand-built events and the whole database check on temporary
 * workspaces. The database tests record valid data through the regular calls and, where a refusal
 * is wanted, alter or insert rows with SQL before they compare the error from
 * verify_database_events. The expected texts come from translation keys or from the bank log
 * itself, so the tests do not depend on the wording.
 */
#include "vault/stored_events.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bank_statements/event_log.hpp"
#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/test_support.hpp"
#include "vault/workspace_events.hpp"

namespace moraven::vault {
namespace {

using records::Value;

const std::string kReceipt = "3f2b8c1e-7a4d-4e2f-9b6a-0c1d2e3f4a5b";

Value version(const std::string& id, const std::string& receipt, const std::vector<std::string>& parents) {
  records::Array ids;
  for (const auto& p : parents) ids.emplace_back(p);
  return Value(records::Object{{"eventId", id}, {"receiptId", receipt}, {"parentEventIds", Value(std::move(ids))}});
}

TEST(StoredEvents, the_version_order_refuses_cycles_within_one_receipt_only) {
  struct Case {
    std::string name;
    std::vector<Value> events;
    bool passes;
  };
  std::vector<Case> cases;
  // c names two parents, so its degree is 2: a lowers it to 1 and b to 0, and all 3 events are
  // processed.
  cases.push_back({"a chain", {version("a", "r", {}), version("b", "r", {"a"}), version("c", "r", {"b", "a"})}, true});
  cases.push_back({"each other's parent", {version("a", "r", {"b"}), version("b", "r", {"a"})}, false});
  // Links count only inside one receipt, so neither event has a parent that matters and both start
  // at degree 0.
  cases.push_back({"the same pair over two receipts", {version("a", "r", {"b"}), version("b", "s", {"a"})}, true});
  cases.push_back({"its own parent", {version("a", "r", {"a"})}, false});
  // c is not on the circle itself, but its parent a is never processed, so c is not either.
  cases.push_back({"behind a cycle", {version("a", "r", {"b"}), version("b", "r", {"a"}), version("c", "r", {"a"})},
                   false});
  cases.push_back({"a parent stored nowhere", {version("a", "r", {"gone"})}, true});
  cases.push_back({"nothing", {}, true});
  for (const auto& c : cases) {
    auto checked = check_receipt_event_order(c.events);
    EXPECT_EQ(checked.has_value(), c.passes) << c.name;
    // A result that wrongly passes has no error to read; the expectation above has reported it
    // already.
    if (!c.passes && !checked) {
      EXPECT_EQ(checked.error(), i18n::translate("core-storage.vaultVersionCycle"));
    }
  }
}

TEST(StoredEvents, a_fresh_workspace_and_one_with_receipt_versions_pass) {
  testing::TempWorkspace workspace;
  {
    // This guard ends with its block, before record_receipt_change takes the connection on its
    // own.
    auto guard = workspace.storage().lock_connection_for_swap();
    auto checked = verify_database_events(guard.connection());
    EXPECT_TRUE(checked.has_value()) << checked.error();
  }
  auto first = test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt,
                                           test::receipt_value(kReceipt, "Bäckerei", 4.5), {});
  test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt, test::receipt_value(kReceipt, "Bäcker", 4.5),
                              {first.event_id});
  auto guard = workspace.storage().lock_connection_for_swap();
  auto checked = verify_database_events(guard.connection());
  EXPECT_TRUE(checked.has_value()) << checked.error();
}

TEST(StoredEvents, stored_versions_in_a_circle_are_refused) {
  testing::TempWorkspace workspace;
  auto first = test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt,
                                           test::receipt_value(kReceipt, "A", 1), {});
  auto second = test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt,
                                            test::receipt_value(kReceipt, "B", 1), {first.event_id});
  // The second version already names the first as its parent; making the first name the second
  // closes the circle. It takes an UPDATE, as the first event was recorded before the second's id
  // existed.
  auto guard = workspace.storage().lock_connection_for_swap();
  ASSERT_TRUE(guard.connection()
                  .run("UPDATE sync_events SET parent_event_ids_json = ?1 WHERE event_id = ?2",
                       {fmt::format(R"(["{}"])", second.event_id), first.event_id})
                  .has_value());
  auto checked = verify_database_events(guard.connection());
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), i18n::translate("core-storage.vaultVersionCycle"));
}

TEST(StoredEvents, a_filing_that_no_longer_reads_is_reported_after_the_earlier_kinds_passed) {
  testing::TempWorkspace workspace;
  test::record_receipt_change(workspace.storage(), workspace.root(), kReceipt, test::receipt_value(kReceipt, "A", 1), {});
  auto guard = workspace.storage().lock_connection_for_swap();
  // The payload states the current format version, so the version is not what gets refused. Since
  // the first failure is returned, getting the filing error also means the receipt stored above
  // has passed.
  auto current = formats::format_range(kind_info(EventKind::filing).component).current;
  ASSERT_TRUE(guard.connection()
                  .run("INSERT INTO filing_events(event_id, payload_json) VALUES('not-an-id', ?1)",
                       {fmt::format(R"({{"formatVersion":{},"eventId":"not-an-id"}})", current)})
                  .has_value());
  auto checked = verify_database_events(guard.connection());
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), i18n::translate("core-storage.vaultFilingEventInvalid"));
}

TEST(StoredEvents, stored_bank_events_are_read_and_checked_as_the_bank_log_reads_them) {
  testing::TempWorkspace workspace;
  auto guard = workspace.storage().lock_connection_for_swap();
  const bank_statements::BankEvent event{
      .eventId = database::new_uuid_v4(),
      .deviceId = database::new_uuid_v4(),
      .occurredAt = "2025-01-01T10:00:00+00:00",
      .revision = 3,
      .change = records::DuplicateChange{std::string(32, 'a'), std::string(32, 'b'), false}};
  // value_or(false) lets a failed call and an answer of false both stop the test here.
  ASSERT_TRUE(bank_statements::record_bank_event(guard.connection(), event, std::nullopt).value_or(false));
  auto checked = verify_database_events(guard.connection());
  EXPECT_TRUE(checked.has_value()) << checked.error();

  // A revision beyond what any device may write.
  ASSERT_TRUE(guard.connection()
                  .run("UPDATE bank_events SET payload_json = json_set(payload_json, '$.revision', 9007199254740992)",
                       {})
                  .has_value());
  // Only the payload was changed, so the refusal comes from the revision inside the JSON and not
  // from the table's own column.
  checked = verify_database_events(guard.connection());
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), i18n::translate("core-storage.vaultBankEventInvalid"));

  // A payload the bank log cannot read answers the log's own text.
  ASSERT_TRUE(guard.connection().run("UPDATE bank_events SET payload_json = '{}'", {}).has_value());
  // The log's loader is called directly to get the text to expect; it must fail here, or there
  // would be no error to compare.
  const auto loaded = bank_statements::load_all_bank_event_payloads(guard.connection());
  ASSERT_FALSE(loaded.has_value());
  checked = verify_database_events(guard.connection());
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), loaded.error());
}

}  // namespace
}  // namespace moraven::vault
