/*
 * Checks the read cache against a real SQLite workspace whose hooks report row changes, and then
 * the query and settings helpers built on the same connection. The cache tests share one pattern:
 * fill a cached result, change the database, read again, and tell from a run count or from the
 * rows whether the query ran anew. Writes through the workspace's own connection reach the hooks
 * and move the revision, while writes through a second connection do not, which lets a test change
 * the true answer without the cache noticing. Each test builds its own workspace, so no cached
 * state passes between tests.
 */
#include "database/read_cache.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "database/query.hpp"
#include "database/settings.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::database {
namespace {

// An open workspace database with the hooks and cache of a storage state.
struct CachedWorkspace {
  // Members are destroyed in reverse order, so the connection closes before the tracking its hooks
  // point to and before the directory holding its file. Moving the connection above the tracking
  // would break the rule that the tracking outlives it.
  testing::TempDir dir;
  ChangeTracking tracking;
  std::mutex mutex;
  ReadCache cache;
  Connection connection;

  // Opens the database first and installs the hooks last, so the tests start with a connection
  // whose later writes are tracked.
  CachedWorkspace() {
    auto opened = open_workspace_database(dir / "moraven.sqlite3");
    EXPECT_TRUE(opened) << opened.error();
    connection = std::move(*opened);
    EXPECT_TRUE(install_change_hooks(tracking, connection));
  }
  // Hands out pointers to this object's own members, so the parts are good only while the
  // workspace stays alive and in place.
  ReadCacheParts parts() { return {&tracking, &mutex, &cache}; }

  // Runs the memoized count and tells whether the query really ran, by
  // changing the answer behind the cache's back through a second connection.
  int computations = 0;
  // The computation returns the raised counter, so the count grows only when the slot was empty or
  // bypassed; a read answered from the slot leaves it as it was.
  void read_snapshot() {
    auto value = memoized_read<int>(parts(), connection, CachedRead::receipt_snapshot,
                                    [&](ReadCache*) -> Result<int> { return ++computations; });
    ASSERT_TRUE(value);
  }
  // A failed statement ends only this helper, not the test that called it, as a fatal assertion
  // returns from the function it stands in.
  void run(const std::string& sql) { ASSERT_TRUE(connection.execute(sql)) << sql << connection.last_error(); }
};

// Names the id and the columns that are NOT NULL without a default. As the first row of a new
// table it gets rowid 1, which the row lists below are compared with.
constexpr const char* kInsertReceipt =
    "INSERT INTO receipts(id, vendor, invoice_date, created_at) VALUES('r1', 'A', '2025-01-01', 'now')";

TEST(ReadCache, a_cached_result_is_reused_until_a_revision_table_changes) {
  CachedWorkspace w;
  w.read_snapshot();
  w.read_snapshot();
  EXPECT_EQ(w.computations, 1);
  // The settings table is not among the revision tables, so this write leaves the cached value in
  // place and the count at 1.
  w.run("INSERT INTO settings(key, value) VALUES('x', 'y')");
  w.read_snapshot();
  EXPECT_EQ(w.computations, 1);
  w.run(kInsertReceipt);
  w.read_snapshot();
  EXPECT_EQ(w.computations, 2);
}

// SQLite can carry out a DELETE without WHERE as one truncation that reports no single row to the
// update hook, so such statements need their own check that the revision still moves.
TEST(ReadCache, deletes_that_empty_a_table_or_replace_a_row_make_the_cache_stale) {
  const std::vector<std::string> changes = {
      "DELETE FROM receipts",
      "INSERT OR REPLACE INTO receipts(id, vendor, invoice_date, created_at) VALUES('r1', 'B', '2025-01-02', 'n')",
      "REPLACE INTO customers(id, normalized_key, data_json, updated_at) VALUES('c1', 'k', '{}', 'n')",
      "DELETE FROM customers",
  };
  for (const auto& change : changes) {
    // A new workspace for each change starts the count at 0 and has one row in both tables, so
    // every statement has a row to delete or replace and a count of 2 can only come from it.
    CachedWorkspace w;
    w.run(kInsertReceipt);
    w.run("INSERT INTO customers(id, normalized_key, data_json, updated_at) VALUES('c1', 'k', '{}', 'n')");
    w.read_snapshot();
    w.run(change);
    w.read_snapshot();
    EXPECT_EQ(w.computations, 2) << change;
  }
}

// SQLite asks the authorizer about deletes both for a plain DELETE and while it prepares a DROP
// TABLE. An answer meant to steer the first must neither keep rows in the table nor stop the
// second.
TEST(ReadCache, emptying_a_table_still_deletes_every_row_and_drop_still_works) {
  CachedWorkspace w;
  w.run(kInsertReceipt);
  w.run("DELETE FROM receipts");
  auto rows = query_rows(w.connection, "SELECT id FROM receipts");
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  w.run("CREATE TABLE scratch (x TEXT); DROP TABLE scratch;");
  auto tables = query_rows(w.connection, "SELECT name FROM sqlite_schema WHERE name = 'scratch'");
  EXPECT_TRUE(tables->empty());
}

// While the transaction is open the lock is a bypass, so both reads compute and store nothing. The
// read after the commit finds an empty slot and computes a third time.
TEST(ReadCache, inside_a_transaction_results_are_computed_fresh_and_not_stored) {
  CachedWorkspace w;
  auto transaction = Transaction::begin(w.connection);
  ASSERT_TRUE(transaction);
  w.read_snapshot();
  w.read_snapshot();
  EXPECT_EQ(w.computations, 2);
  ASSERT_TRUE(transaction->commit());
  w.read_snapshot();
  EXPECT_EQ(w.computations, 3);
}

TEST(ReadCache, a_rollback_empties_the_cache) {
  CachedWorkspace w;
  w.read_snapshot();
  {
    // Leaves its scope without a commit. No row was written inside, yet the value cached before
    // must not be served afterwards, so the count goes from 1 to 2.
    auto transaction = Transaction::begin(w.connection);
    ASSERT_TRUE(transaction);
  }
  w.read_snapshot();
  EXPECT_EQ(w.computations, 2);
}

// The error leaves memoized_read before the slot is assigned, and the lock is released on the way
// out. Were it still held, the second call would wait on the same mutex.
TEST(ReadCache, a_failed_computation_is_not_stored_and_the_next_call_works) {
  CachedWorkspace w;
  auto failed = memoized_read<int>(w.parts(), w.connection, CachedRead::trash_listing,
                                   [](ReadCache*) -> Result<int> { return fail(std::string("boom")); });
  ASSERT_FALSE(failed);
  auto next = memoized_read<int>(w.parts(), w.connection, CachedRead::trash_listing,
                                 [](ReadCache*) -> Result<int> { return 7; });
  ASSERT_TRUE(next);
  // The first star opens the result, the second the shared pointer to the value.
  EXPECT_EQ(**next, 7);
}

// The live settlements held before a change are kept aside with the rows
// the change touched, until a change that cannot be told row by row.
TEST(ReadCache, a_change_keeps_the_live_settlements_aside_with_the_rows_it_touched) {
  CachedWorkspace w;
  w.run(kInsertReceipt);
  // The plain 7 is enough because the slot is a std::any and the cache moves it aside without
  // knowing its type. The lock ends with the lambda, as the next look at the cache needs the same
  // mutex.
  auto keep_live = [&] {
    auto lock = lock_read_cache(w.parts(), w.connection);
    ASSERT_FALSE(lock.bypass());
    lock.cache().slot(CachedRead::live_settlements) = 7;
  };
  // Taking the lock is what makes the cache notice the changes, so the slot is already empty here.
  // The pair holds copies, which stay usable after the lock is gone.
  auto aside = [&] {
    auto lock = lock_read_cache(w.parts(), w.connection);
    EXPECT_FALSE(lock.cache().slot(CachedRead::live_settlements).has_value());
    return std::pair(lock.cache().stale_live.has_value(), lock.cache().changed);
  };
  keep_live();
  w.run("UPDATE receipts SET notes = 'a' WHERE id = 'r1'");
  w.run("UPDATE receipts SET notes = 'b' WHERE id = 'r1'");
  w.run("INSERT INTO payment_events(event_id, payload_json) VALUES('p1', '{}')");
  auto [kept, changed] = aside();
  EXPECT_TRUE(kept);
  // Two updates of r1 list its rowid once. The lists hold rowids, not the text ids, so the first
  // payment event is also 1.
  EXPECT_EQ(changed.receipts, std::vector<std::int64_t>{1});
  EXPECT_EQ(changed.paymentEvents, std::vector<std::int64_t>{1});
  EXPECT_FALSE(changed.journal);
  EXPECT_FALSE(changed.unbounded);
  // Later changes add to the rows while nothing new is held.
  w.run("INSERT INTO sync_events(event_id, receipt_id, revision, occurred_at, device_id, kind, format_version, "
        "parent_event_ids_json) VALUES('s1', 'r1', 1, 'now', 'd', 'create', 3, '[]')");
  // The slot was not filled since the last look, so the change is added to the earlier ones: the
  // receipt row stays listed beside the journal mark.
  std::tie(kept, changed) = aside();
  EXPECT_TRUE(changed.journal);
  EXPECT_EQ(changed.receipts.size(), 1U);

  for (const std::string change :
       {"DELETE FROM receipts WHERE id = 'r1'",
        "INSERT INTO customers(id, normalized_key, data_json, updated_at) VALUES('c1', 'k', '{}', 'n')",
        "INSERT INTO workspace_events(event_id, revision, occurred_at, device_id, payload_json, format_version) "
        "VALUES('w1', 1, 'now', 'd', '{}', 3)",
        "BEGIN; INSERT INTO receipts(id, vendor, invoice_date, created_at) VALUES('r2', 'A', '2025', 'n'); ROLLBACK;"}) {
    SCOPED_TRACE(change);
    // Fills the slot that the last look found empty, so each change has live settlements to put
    // aside.
    keep_live();
    w.run(change);
    std::tie(kept, changed) = aside();
    EXPECT_TRUE(kept);
    EXPECT_TRUE(changed.unbounded);
    // An unbounded change lists no rows, not even the deleted receipt's, so a reader cannot take a
    // partial list for the whole change.
    EXPECT_TRUE(changed.receipts.empty());
  }
}

TEST(ReadCache, too_many_changed_rows_are_no_longer_told_row_by_row) {
  RowChanges changes;
  for (std::int64_t rowid = 1; rowid <= static_cast<std::int64_t>(RowChanges::kMostRows); ++rowid)
    changes.note_row(changes.receipts, rowid);
  EXPECT_FALSE(changes.unbounded);
  // The limit counts both lists together: 256 receipts still fit, and this payment event is row
  // 257, which drops the receipts already noted.
  changes.note_row(changes.paymentEvents, 1);
  EXPECT_TRUE(changes.unbounded);
  EXPECT_TRUE(changes.receipts.empty());
}

TEST(ReadCache, memoized_query_rows_runs_the_query_once_per_revision) {
  CachedWorkspace w;
  w.run(kInsertReceipt);
  const std::string sql = "SELECT vendor FROM receipts WHERE id = ?1";
  auto first = memoized_query_rows(w.parts(), w.connection, sql, {std::string("r1")});
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::vector<std::string>{"A"});
  // A change through another connection is not seen by the hooks: the cached answer stays.
  auto other = Connection::open(w.dir / "moraven.sqlite3", OpenMode::read_write_create);
  ASSERT_TRUE(other->execute("UPDATE receipts SET vendor = 'Z'"));
  EXPECT_EQ(*memoized_query_rows(w.parts(), w.connection, sql, {std::string("r1")}), std::vector<std::string>{"A"});
  // A different parameter kind is a different entry.
  EXPECT_TRUE(memoized_query_rows(w.parts(), w.connection, sql, {std::int64_t{1}})->empty());
  w.run("UPDATE receipts SET vendor = 'B'");
  EXPECT_EQ(*memoized_query_rows(w.parts(), w.connection, sql, {std::string("r1")}), std::vector<std::string>{"B"});
}

// The rows of a query over the receipts alone outlive changes of other
// tables, and go with any change of a receipt row or one not told row by row.
TEST(ReadCache, receipt_query_rows_stay_until_a_receipt_row_changes) {
  struct Case {
    std::string change;
    bool kept;
  };
  // The settings row moves no revision at all. The customer row and the rollback touch no receipt
  // for good, but neither can be told row by row, so they drop the rows too.
  const std::vector<Case> cases = {
      {"INSERT INTO payment_events(event_id, payload_json) VALUES('p1', '{}')", true},
      {"INSERT INTO sync_events(event_id, receipt_id, revision, occurred_at, device_id, kind, format_version, "
       "parent_event_ids_json) VALUES('s1', 'r1', 1, 'now', 'd', 'create', 3, '[]')",
       true},
      {"INSERT INTO settings(key, value) VALUES('x', 'y')", true},
      {"UPDATE receipts SET notes = 'a' WHERE id = 'r1'", false},
      {"INSERT INTO receipts(id, vendor, invoice_date, created_at) VALUES('r2', 'B', '2025-01-02', 'now')", false},
      {"INSERT INTO customers(id, normalized_key, data_json, updated_at) VALUES('c1', 'k', '{}', 'n')", false},
      {"BEGIN; INSERT INTO payment_events(event_id, payload_json) VALUES('p2', '{}'); ROLLBACK;", false},
  };
  const std::string sql = "SELECT vendor FROM receipts WHERE id = ?1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    CachedWorkspace w;
    w.run(kInsertReceipt);
    ASSERT_EQ(*memoized_receipt_query_rows(w.parts(), w.connection, sql, {std::string("r1")}),
              std::vector<std::string>{"A"});
    // The answer changes behind the hooks' back, so only a new query sees it.
    auto other = Connection::open(w.dir / "moraven.sqlite3", OpenMode::read_write_create);
    ASSERT_TRUE(other->execute("UPDATE receipts SET vendor = 'Z'"));
    w.run(c.change);
    // Rows that were kept still say A; once dropped, the query runs again and reads the Z written
    // by the other connection.
    EXPECT_EQ(*memoized_receipt_query_rows(w.parts(), w.connection, sql, {std::string("r1")}),
              std::vector<std::string>{c.kept ? "A" : "Z"});
  }
}

TEST(ReadCache, event_rows_wake_the_journal_watcher_unless_quiet) {
  CachedWorkspace w;
  // A wait of zero milliseconds only looks whether a permit is there, and a successful one uses it
  // up.
  EXPECT_FALSE(w.tracking.event_signal.wait_for(std::chrono::milliseconds(0)));
  w.run("INSERT INTO bank_events(event_id, revision, kind, subject, payload_json) VALUES('e1', 1, 'k', 's', '{}')");
  EXPECT_TRUE(w.tracking.event_signal.wait_for(std::chrono::milliseconds(0)));
  const auto before = w.tracking.revision.load();
  w.run("UPDATE bank_events SET kind = 'x'");
  // An outbox table need not be a revision table: changing a bank event leaves the cached reads
  // valid.
  EXPECT_EQ(w.tracking.revision.load(), before);
  w.tracking.events_quiet = true;
  w.run("INSERT INTO tax_events(event_id, payload_json) VALUES('t1', '{}')");
  // False here shows that neither the update above nor the insert made while quiet left a permit
  // behind.
  EXPECT_FALSE(w.tracking.event_signal.wait_for(std::chrono::milliseconds(0)));
}

TEST(QueryRows, reads_text_columns_and_refuses_other_kinds) {
  CachedWorkspace w;
  EXPECT_TRUE(query_rows(w.connection, "SELECT id FROM receipts")->empty());
  auto numbers = query_rows(w.connection, "SELECT 1");
  ASSERT_FALSE(numbers);
  EXPECT_NE(numbers.error().find("Invalid column type Integer"), std::string::npos);
  // SQLite itself would read an unbound parameter as NULL; here a missing value is an error.
  auto wrong_count = query_rows(w.connection, "SELECT ?1", {});
  EXPECT_FALSE(wrong_count);
}

// An empty table gives 0 through COALESCE and so revision 1. The second query returns the largest
// 64-bit signed integer, where adding one would overflow, so the caller's own message comes back
// as the error.
TEST(QueryRows, next_revision_counts_up_and_stops_at_the_largest_value) {
  CachedWorkspace w;
  EXPECT_EQ(*next_revision(w.connection, "SELECT COALESCE(MAX(revision), 0) FROM workspace_events", {}, "done"), 1);
  auto exhausted = next_revision(w.connection, "SELECT 9223372036854775807", {}, "exhausted");
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error(), "exhausted");
}

TEST(QueryRows, replace_disk_full_text_replaces_every_occurrence) {
  const std::string full = i18n::translate("core-storage.storageFull");
  EXPECT_EQ(replace_disk_full_text("x database or disk is full y database or disk is full"),
            "x " + full + " y " + full);
  EXPECT_EQ(replace_disk_full_text("other"), "other");
}

// The first argument is the reference, the second the event's own id. An absent reference does not
// match, a malformed one does, and a well-formed one matches only when equal; the third case
// differs in its first digit alone.
TEST(QueryRows, event_id_matches_only_self_references_and_malformed_ids) {
  const std::string id = "0b6f6c5e-2d3a-4c1b-9a8f-1234567890ab";
  EXPECT_FALSE(event_id_matches(std::nullopt, id));
  EXPECT_TRUE(event_id_matches(std::string("not-a-uuid"), id));
  EXPECT_FALSE(event_id_matches(std::string("1b6f6c5e-2d3a-4c1b-9a8f-1234567890ab"), id));
  EXPECT_TRUE(event_id_matches(id, id));
}

TEST(Settings, read_write_and_delete_one_key) {
  CachedWorkspace w;
  // A key that was never written is a success holding nothing, not an error.
  EXPECT_EQ(*read_setting(w.connection, "theme"), std::nullopt);
  ASSERT_TRUE(write_setting(w.connection, "theme", "dark"));
  ASSERT_TRUE(write_setting(w.connection, "theme", "light"));
  EXPECT_EQ(*read_setting(w.connection, "theme"), "light");
  // The result is the number of rows removed, so deleting an absent key succeeds with 0.
  EXPECT_EQ(*delete_setting(w.connection, "theme"), 1);
  EXPECT_EQ(*delete_setting(w.connection, "theme"), 0);
}

TEST(Settings, the_device_id_is_made_once_and_kept_as_stored) {
  CachedWorkspace w;
  const std::string id = *local_device_id(w.connection);
  ASSERT_EQ(id.size(), 36u);
  // In a random UUID, version 4, the character at index 14 is the version digit, and the one at
  // index 19 carries the variant, which leaves only 8, 9, a or b.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_EQ(*local_device_id(w.connection), id);
  ASSERT_TRUE(write_setting(w.connection, "device_id", ""));
  EXPECT_EQ(*local_device_id(w.connection), "");
}

// Unlike an absent key, a failing query is an error, and its translated text carries both the key
// asked for and SQLite's own message.
TEST(Settings, a_missing_table_is_an_unreadable_setting) {
  CachedWorkspace w;
  w.run("DROP TABLE settings");
  auto value = read_setting(w.connection, "theme");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), i18n::translate("core-storage.settingUnreadable",
                                           {{"key", "theme"}, {"error", "no such table: settings"}}));
}

}  // namespace
}  // namespace moraven::database
