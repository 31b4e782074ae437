/*
 * Runs the opening, migrating, copying and pruning of workspace databases against real files in
 * temporary folders. Old files are made by building the current schema and taking away what later
 * steps add; a plain Connection::open then plants rows or a version number without migrating.
 * Opening through open_workspace_database follows, and the tests read back rows, the stored
 * version, the copies beside the file or the error text. Several tests also compare the schema
 * text of a migrated file with that of a new one, so a step and the full schema script have to
 * agree.
 */
#include "database/workspace_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <thread>

#include "database/schema.hpp"
#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::database {
namespace {

namespace fs = std::filesystem;

// The Statement ends with the call, so no half-read query stays open on the connection when the
// test goes on to write.
std::int64_t count_of(Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << statement.error();
  EXPECT_TRUE(*statement->step());
  return *statement->integer(0);
}

std::string text_of(Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << statement.error();
  EXPECT_TRUE(*statement->step());
  return *statement->text(0);
}

// Builds a database as an older program left it: the current schema with
// everything removed that the steps after `version` add.
void write_database_at_version(const fs::path& file, std::int64_t version) {
  auto connection = Connection::open(file, OpenMode::read_write_create);
  ASSERT_TRUE(connection) << connection.error();
  ASSERT_TRUE(connection->execute(full_schema_script()));
  // A failed ASSERT leaves only this lambda, so the remaining removals are still tried; the
  // failure is recorded with its SQL.
  auto run = [&](const char* sql) { ASSERT_TRUE(connection->execute(sql)) << sql << connection->last_error(); };
  // The condition `version < N + 1` undoes the step from N, newest first. For version 46 the
  // blocks for 51, 48 and 47 run and those from 45 down do not. The steps from 45, 48, 49 and 51
  // have no block; the tests below look at the rows they rewrite or mark.
  if (version < 51) {
    // Seven tables with three kinds of change each name 21 triggers, such as
    // pending_events_sync_events_added.
    for (const char* table : {"sync_events", "workspace_events", "master_events", "payment_events", "filing_events",
                              "bank_events", "tax_events"})
      for (const char* change : {"added", "removed", "marked"})
        run(("DROP TRIGGER pending_events_" + std::string(table) + "_" + change).c_str());
    run("DROP TABLE pending_events");
  }
  if (version < 48) {
    for (const char* trigger : {"settlement_ties_receipt_added", "settlement_ties_receipt_changed",
                                "settlement_ties_receipt_removed", "settlement_ties_event_added",
                                "settlement_ties_event_changed", "settlement_ties_partner_merged",
                                "settlement_ties_merged_partner_added", "settlement_ties_merged_partner_removed"})
      run(("DROP TRIGGER " + std::string(trigger)).c_str());
    run("DROP TABLE stale_settlement_ties");
    run("DROP TABLE settlement_ties");
  }
  if (version < 47) run("DROP INDEX receipts_duplicate_idx");
  if (version < 45) {
    run("ALTER TABLE receipts DROP COLUMN breakfast_json");
    run("ALTER TABLE receipts DROP COLUMN travel_json");
  }
  if (version < 44) {
    run("DROP TABLE partner_requests");
    run("DROP TABLE tax_documents");
    run("DROP TABLE income_tax_inputs");
  }
  if (version < 43) {
    run("ALTER TABLE receipts DROP COLUMN entertainment_json");
    run("DROP TABLE tax_events");
  }
  if (version < 42) {
    // This index sits on a table that stays, so it needs a drop of its own; indexes of the dropped
    // bank tables go with their tables.
    run("DROP INDEX payment_events_receipt_idx");
    run("DROP TABLE bank_balances");
    run("DROP TABLE bank_links");
    run("DROP TABLE bank_lines");
    run("DROP TABLE bank_events");
  }
  if (version < 41) {
    run("ALTER TABLE master_events DROP COLUMN person");
    run("ALTER TABLE workspace_events DROP COLUMN person");
    run("ALTER TABLE sync_events DROP COLUMN person");
  }
  if (version < 40) run("DROP TABLE filing_events");
  // Opening goes by this number, not by the tables found, so it has to match what was removed
  // above.
  ASSERT_TRUE(connection->set_user_version(version));
}

// Uses the plain open, because open_workspace_database would migrate the file and change the
// number being read.
std::int64_t stored_version(const fs::path& file) {
  auto connection = Connection::open(file, OpenMode::read_write_create);
  return *connection->user_version();
}

// A missing folder sets `error` and yields no entries, so an empty answer also stands for a folder
// that was never made.
std::vector<fs::path> copies_in(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "Sicherungen" / "Migrationen", error)) {
    found.push_back(entry.path());
  }
  return found;
}

TEST(WorkspaceDatabase, a_new_file_gets_the_full_schema_in_write_ahead_mode) {
  testing::TempDir dir;
  auto connection = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_TRUE(connection) << connection.error();
  // A new table or index in the full schema has to raise the 24 or the 31. The condition on `sql`
  // leaves out the indexes SQLite creates by itself for UNIQUE and PRIMARY KEY.
  EXPECT_EQ(count_of(*connection, "SELECT COUNT(*) FROM sqlite_schema WHERE type='table'"), 24);
  EXPECT_EQ(count_of(*connection, "SELECT COUNT(*) FROM sqlite_schema WHERE type='index' AND sql IS NOT NULL"), 31);
  EXPECT_EQ(*connection->user_version(), kCurrentSchemaVersion);
  EXPECT_EQ(text_of(*connection, "PRAGMA journal_mode"), "wal");
  // A new file reports version 0 and takes the path without a copy, so not even the folder
  // appears.
  EXPECT_FALSE(fs::exists(dir / "Sicherungen"));
  EXPECT_TRUE(quick_check_database(*connection));
}

TEST(WorkspaceDatabase, a_versionless_file_with_tables_is_refused_and_left_alone) {
  testing::TempDir dir;
  {
    auto connection = Connection::open(dir / "moraven.sqlite3", OpenMode::read_write_create);
    // The plain connection sets no user_version, so the file holds a table beside version 0.
    ASSERT_TRUE(connection->execute("CREATE TABLE notes (x TEXT)"));
  }
  auto opened = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), i18n::translate("core-storage.databaseVersionMissing"));
  auto connection = Connection::open(dir / "moraven.sqlite3", OpenMode::read_write_create);
  // Still the one table: the refusal came before the schema script ran.
  EXPECT_EQ(count_of(*connection, "SELECT COUNT(*) FROM sqlite_schema WHERE type='table'"), 1);
}

TEST(WorkspaceDatabase, refuses_versions_outside_the_migratable_range_and_keeps_no_copy) {
  struct Case {
    std::int64_t version;
    std::string expected;
  };
  // 38 lies just below the first step and passes through the making and removing of a copy. -3 and
  // the newer version skip the copy and are refused inside migrate_database.
  const std::vector<Case> cases = {
      {38, i18n::translate("core-storage.databaseSchemaRefused", {{"from", 38}, {"expected", kCurrentSchemaVersion}})},
      {-3, i18n::translate("core-storage.databaseSchemaRefused", {{"from", -3}, {"expected", kCurrentSchemaVersion}})},
      {kCurrentSchemaVersion + 1, i18n::translate("core-storage.databaseNewer")},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    write_database_at_version(dir / "moraven.sqlite3", 39);
    {
      auto connection = Connection::open(dir / "moraven.sqlite3", OpenMode::read_write_create);
      // Only the number changes, while the tables stay those of version 39, so the refusal rests
      // on the number alone.
      ASSERT_TRUE(connection->set_user_version(c.version));
    }
    auto opened = open_workspace_database(dir / "moraven.sqlite3");
    ASSERT_FALSE(opened) << c.version;
    EXPECT_EQ(opened.error(), c.expected);
    EXPECT_EQ(stored_version(dir / "moraven.sqlite3"), c.version);
    EXPECT_TRUE(copies_in(dir.path()).empty()) << c.version;
  }
}

TEST(WorkspaceDatabase, every_older_version_migrates_to_the_full_schema_after_a_safety_copy) {
  // Starts at the first version with a step. Files of versions 47, 48 and 50 are opened by tests
  // of their own further down.
  for (std::int64_t version = 39; version <= 46; ++version) {
    testing::TempDir dir;
    write_database_at_version(dir / "moraven.sqlite3", version);
    auto connection = open_workspace_database(dir / "moraven.sqlite3");
    ASSERT_TRUE(connection) << version << ": " << connection.error();
    EXPECT_EQ(*connection->user_version(), kCurrentSchemaVersion);
    EXPECT_TRUE(verify_database_structure(*connection));
    // Counted separately, since verify_database_structure compares tables and columns but no
    // indexes.
    EXPECT_EQ(count_of(*connection, "SELECT COUNT(*) FROM sqlite_schema WHERE type='index' AND sql IS NOT NULL"), 31);

    const auto copies = copies_in(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    const std::string name = copies[0].filename().string();
    const std::string prefix = "schema-" + std::to_string(version) + "-vor-" + std::to_string(kCurrentSchemaVersion) + "-";
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    // The name ends in a 36-character UUID and ".sqlite3", so copies of the same version do not
    // overwrite one another.
    EXPECT_EQ(name.size(), prefix.size() + 36 + std::string(".sqlite3").size());
    auto copy = Connection::open(copies[0], OpenMode::read_write_create);
    // The copy has to keep the old number: it is taken before the first step, and the plain open
    // leaves it unmigrated.
    EXPECT_EQ(*copy->user_version(), version);
    EXPECT_EQ(text_of(*copy, "PRAGMA journal_mode"), "delete");
  }
}

TEST(WorkspaceDatabase, an_extra_table_or_column_is_accepted_but_a_missing_column_is_refused) {
  testing::TempDir dir;
  {
    auto connection = open_workspace_database(dir / "moraven.sqlite3");
    ASSERT_TRUE(connection);
    // Both additions go beyond the reference schema. The check asks whether each expected pair is
    // there, so surplus ones go unnoticed.
    ASSERT_TRUE(connection->execute("CREATE TABLE extra (x TEXT); ALTER TABLE receipts ADD COLUMN more TEXT;"));
  }
  ASSERT_TRUE(open_workspace_database(dir / "moraven.sqlite3"));
  {
    auto connection = Connection::open(dir / "moraven.sqlite3", OpenMode::read_write_create);
    // The version stays current, so no step runs at the next opening; the refusal comes from the
    // structure check alone.
    ASSERT_TRUE(connection->execute("ALTER TABLE receipts DROP COLUMN purpose"));
  }
  auto opened = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), i18n::translate("core-storage.databaseStructureMismatch"));
}

TEST(WorkspaceDatabase, pruning_keeps_the_three_newest_copies_and_foreign_files) {
  testing::TempDir dir;
  const fs::path folder = dir / "Migrationen";
  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 5; ++i) {
    const fs::path file = folder / ("schema-40-vor-48-" + std::to_string(i) + ".sqlite3");
    std::ofstream(file) << "x";
    // File i is 10 - i hours old, so 0 is the oldest with ten hours and 4 the newest with six.
    // Times left to the loop could fall together and hand the order to the paths.
    fs::last_write_time(file, now - std::chrono::hours(10 - i));
  }
  // The newest file of the folder, yet it must not take one of the three places: its name lacks
  // the prefix and the ending.
  std::ofstream(folder / "notes.txt") << "keep";
  prune_migration_backups(folder);
  EXPECT_FALSE(fs::exists(folder / "schema-40-vor-48-0.sqlite3"));
  EXPECT_FALSE(fs::exists(folder / "schema-40-vor-48-1.sqlite3"));
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(fs::exists(folder / ("schema-40-vor-48-" + std::to_string(i) + ".sqlite3")));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  // The missing folder has to end in a quiet return; an exception would fail the test.
  prune_migration_backups(dir / "missing");
}

TEST(WorkspaceDatabase, unicode_lower_follows_the_full_unicode_case_mapping) {
  testing::TempDir dir;
  auto connection = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_TRUE(connection);
  // SQLite's built-in lower() changes ASCII letters only, so the umlauts show that ICU did the
  // work. 'ß' is lower case already.
  EXPECT_EQ(text_of(*connection, "SELECT unicode_lower('ÄÖÜ Straße ABC')"), "äöü straße abc");
  // The closing sigma becomes 'ς' instead of 'σ', which depends on its place in the word and not
  // on the letter alone.
  EXPECT_EQ(text_of(*connection, "SELECT unicode_lower('ΟΔΟΣ')"), "οδος");
  // One character turns into two, an 'i' and a combining dot, so the result is a byte longer than
  // the input.
  EXPECT_EQ(text_of(*connection, "SELECT unicode_lower('İ')"), "i̇");
  // NULL and 42 are not of the text kind. The function raises an SQL error for both instead of
  // answering NULL or converting the number.
  auto null_call = connection->run("SELECT unicode_lower(NULL)");
  EXPECT_FALSE(null_call);
  EXPECT_FALSE(connection->run("SELECT unicode_lower(42)"));
}

TEST(WorkspaceDatabase, the_online_copy_is_a_consistent_standalone_file) {
  testing::TempDir dir;
  auto connection = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_TRUE(connection);
  // In write-ahead mode this row may still be in the log alone. The backup reads through the
  // source connection, so the copy has it, where copying only the main file could miss it.
  ASSERT_TRUE(connection->run("INSERT INTO settings(key, value) VALUES('a', 'b')"));
  auto copy = copy_database_to(*connection, dir / "copy.sqlite3");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(text_of(*copy, "SELECT value FROM settings WHERE key = 'a'"), "b");
  EXPECT_EQ(text_of(*copy, "PRAGMA journal_mode"), "delete");
  // Runs while `copy` is still open; that connection belongs to another file and holds no lock on
  // this one.
  EXPECT_TRUE(compact_database(*connection));
}

TEST(WorkspaceDatabase, a_full_database_answers_the_storage_full_message) {
  testing::TempDir dir;
  auto connection = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_TRUE(connection);
  const auto pages = count_of(*connection, "PRAGMA page_count");
  // One page more than now in use makes SQLite run out of room soon without filling a real disk.
  // The limit belongs to this connection.
  ASSERT_TRUE(connection->execute("PRAGMA max_page_count = " + std::to_string(pages + 1)));
  Status last;
  // A default Status counts as success, which lets the loop start, and the first failure ends it.
  // With 4000 bytes a row the limit comes long before 200.
  for (int i = 0; i < 200 && last; ++i) {
    last = connection->run("INSERT INTO settings(key, value) VALUES(?1, ?2)",
                           {std::string("k") + std::to_string(i), std::string(4000, 'x')});
  }
  ASSERT_FALSE(last);
  EXPECT_NE(last.error().find("database or disk is full"), std::string::npos) << last.error();
}

TEST(WorkspaceDatabase, a_foreign_file_opens_read_only_without_running_its_views_or_triggers) {
  testing::TempDir dir;
  {
    // The file is written with an ordinary connection first, since the read-only mode could not
    // create the view and the trigger.
    auto connection = Connection::open(dir / "foreign.sqlite3", OpenMode::read_write_create);
    ASSERT_TRUE(connection->execute(
        "CREATE TABLE t (x TEXT); CREATE TABLE log (x TEXT); INSERT INTO t VALUES ('a');"
        "CREATE VIEW v AS SELECT x FROM t;"
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.x); END;"));
  }
  auto foreign = open_untrusted_database(dir / "foreign.sqlite3");
  ASSERT_TRUE(foreign) << foreign.error();
  EXPECT_EQ(text_of(*foreign, "SELECT x FROM t"), "a");
  // The table behind the view was readable a line earlier, so it is the view itself that is
  // refused.
  EXPECT_FALSE(foreign->run("SELECT x FROM v"));
  // Fails because the file is open for reading only, so the trigger does not fire and `log` stays
  // empty.
  EXPECT_FALSE(foreign->run("INSERT INTO t VALUES ('b')"));
  EXPECT_EQ(count_of(*foreign, "SELECT COUNT(*) FROM log"), 0);
}

TEST(WorkspaceDatabase, the_last_step_moves_single_commutes_into_lists_and_drops_same_tax_office) {
  testing::TempDir dir;
  // Version 45 has the income_tax_inputs table already and makes the step from 45 the first to
  // run.
  write_database_at_version(dir / "moraven.sqlite3", 45);
  {
    auto connection = Connection::open(dir / "moraven.sqlite3", OpenMode::read_write_create);
    // In 2024 personA has a single commute, which becomes a list of one. personB has a null
    // commute beside a list; the null goes and the list stays [1]. The sameTaxOffice entry
    // disappears.
    ASSERT_TRUE(connection->run(
        "INSERT INTO income_tax_inputs(year, inputs_json, updated_at) VALUES(2024, ?1, 'now'), (2025, ?2, 'now')",
        {std::string(R"({"sameTaxOffice":true,"personA":{"wages":{"commute":{"km":12},"x":1}},)"
                     R"("personB":{"wages":{"commute":null,"commutes":[1]}}})"),
         std::string(R"([1, 2])")}));
  }
  auto connection = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_TRUE(connection) << connection.error();
  EXPECT_EQ(text_of(*connection, "SELECT inputs_json FROM income_tax_inputs WHERE year = 2024"),
            R"({"personA":{"wages":{"commutes":[{"km":12}],"x":1}},"personB":{"wages":{"commutes":[1]}}})");
  // A top-level array has no persons to convert. It is written back as it was, apart from the
  // space that the JSON writer leaves out.
  EXPECT_EQ(text_of(*connection, "SELECT inputs_json FROM income_tax_inputs WHERE year = 2025"), "[1,2]");
}

TEST(WorkspaceDatabase, the_step_from_46_adds_the_duplicate_index_as_a_new_database_has_it) {
  testing::TempDir dir;
  write_database_at_version(dir / "old.sqlite3", 46);
  auto migrated = open_workspace_database(dir / "old.sqlite3");
  auto fresh = open_workspace_database(dir / "new.sqlite3");
  ASSERT_TRUE(migrated && fresh);
  const std::string sql = "SELECT sql FROM sqlite_schema WHERE name = 'receipts_duplicate_idx'";
  // SQLite keeps the text of the CREATE statement, so a mere difference in spelling between the
  // step and the full script would fail here.
  EXPECT_EQ(text_of(*migrated, sql), text_of(*fresh, sql));
  EXPECT_EQ(text_of(*fresh, sql),
            "CREATE INDEX receipts_duplicate_idx ON receipts(invoice_date, ROUND(gross_amount * 100))");
}

// The ties themselves are stored by the settlements once a writer of
// payments needs them; the step leaves every row there marked for it, and
// the new tables mark what is written after it.
TEST(WorkspaceDatabase, the_step_from_47_marks_every_receipt_and_payment_event_for_its_ties) {
  testing::TempDir dir;
  write_database_at_version(dir / "old.sqlite3", 47);
  {
    auto connection = Connection::open(dir / "old.sqlite3", OpenMode::read_write_create);
    // At version 47 the tie tables and their triggers do not exist yet, so the marks read below
    // can come only from the migration.
    ASSERT_TRUE(connection->execute(
        "INSERT INTO receipts(id, vendor, invoice_date, created_at) VALUES ('r1', 'Alpha', '2026-01-02', 'now');"
        "INSERT INTO payment_events(event_id, payload_json) VALUES ('e1', '{}');"));
  }
  auto migrated = open_workspace_database(dir / "old.sqlite3");
  ASSERT_TRUE(migrated) << migrated.error();
  const std::string stale = "SELECT group_concat(source, ' ') FROM (SELECT source FROM stale_settlement_ties ORDER BY source)";
  // The step from 51 marks the receipt, an expense, once more.
  EXPECT_EQ(text_of(*migrated, stale), "event:e1 receipt:r1 receipt:r1");
  // The old marks are cleared first, so what is read next was left by the triggers the step
  // created.
  ASSERT_TRUE(migrated->execute(
      "DELETE FROM stale_settlement_ties; UPDATE receipts SET vendor = 'Beta';"
      "INSERT INTO payment_events(event_id, payload_json) VALUES ('e2', '{}');"
      "INSERT INTO customers(id, normalized_key, data_json, updated_at, merged_into) VALUES ('p2', 'b', '{}', 'now', 'p1');"));
  // The new payment event is there as e2. r1 appears twice: the table keeps repeated marks for one
  // receipt and does not fold them into one.
  EXPECT_EQ(text_of(*migrated, stale), "event:e2 receipt:r1 receipt:r1");
  auto fresh = open_workspace_database(dir / "new.sqlite3");
  ASSERT_TRUE(fresh);
  // The pattern takes in the tables, triggers and indexes named after the ties, so a migrated file
  // must mark later writes exactly as a new one does.
  const std::string schema = "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema WHERE name LIKE "
                             "'%settlement_ties%' ORDER BY name)";
  EXPECT_EQ(text_of(*migrated, schema), text_of(*fresh, schema));
}

// The ties stored before shared ones were marked: the step marks each tie
// that more than one receipt makes on every one of them.
TEST(WorkspaceDatabase, the_step_from_48_marks_the_ties_more_than_one_receipt_makes) {
  testing::TempDir dir;
  write_database_at_version(dir / "old.sqlite3", 48);
  {
    auto connection = Connection::open(dir / "old.sqlite3", OpenMode::read_write_create);
    // The tie k:a comes from r1 and r2, so both get a shared mark. r:r1 has two sources but the
    // one receipt r1, and k:b has only r3, so neither counts as shared. Counting sources instead
    // of receipts would wrongly include r:r1.
    ASSERT_TRUE(connection->execute(
        "INSERT INTO settlement_ties(source, receipt_id, tie) VALUES ('receipt:r1', 'r1', 'k:a'), "
        "('event:e1', 'r1', 'k:a'), ('receipt:r2', 'r2', 'k:a'), ('receipt:r1', 'r1', 'r:r1'), "
        "('event:e1', 'r1', 'r:r1'), ('receipt:r3', 'r3', 'k:b');"));
  }
  auto migrated = open_workspace_database(dir / "old.sqlite3");
  ASSERT_TRUE(migrated) << migrated.error();
  EXPECT_EQ(text_of(*migrated, "SELECT group_concat(receipt_id || ' ' || tie, ', ') FROM (SELECT receipt_id, tie "
                               "FROM settlement_ties WHERE source = 'shared:' ORDER BY receipt_id, tie)"),
            "r1 k:a, r2 k:a");
}

// Since the step from 49 only expenses are tied to their partner's
// receipts, and since the step from 51 by the part each plays among them:
// each step marks the receipts whose ties it changes, and the next writer
// stores their ties again.
TEST(WorkspaceDatabase, the_steps_that_change_the_partner_ties_mark_the_receipts_they_concern) {
  struct Case {
    // The step itself is called on a current database, without the version loop, so the marks of
    // one step are not mixed with those of another.
    Status (*step)(Connection&);
    const char* stale;
  };
  for (const Case& c : {Case{&migrate_v49_partner_ties_of_expenses, "receipt:r2 receipt:r4"},
                        Case{&migrate_v51_partner_roles_of_expenses, "receipt:r1 receipt:r3"}}) {
    testing::TempDir dir;
    auto connection = open_workspace_database(dir / "moraven.sqlite3");
    ASSERT_TRUE(connection) << connection.error();
    // The first step marks the income receipts r2 and r4, the second the expenses r1 and r3. The
    // final DELETE clears what the triggers marked during the insert, so only the step's marks
    // remain.
    ASSERT_TRUE(connection->execute(
        "INSERT INTO receipts(id, kind, vendor, invoice_date, created_at) VALUES "
        "('r1', 'expense', 'Alpha', '2026-01-02', 'now'), ('r2', 'income', 'Alpha', '2026-01-02', 'now'), "
        "('r3', 'expense', 'Beta', '2026-01-02', 'now'), ('r4', 'income', 'Beta', '2026-01-03', 'now');"
        "DELETE FROM stale_settlement_ties;"));
    ASSERT_TRUE(c.step(*connection));
    EXPECT_EQ(text_of(*connection, "SELECT group_concat(source, ' ') FROM (SELECT source FROM stale_settlement_ties "
                                   "ORDER BY source)"),
              c.stale);
  }
}

// The counts of waiting events other than zero, "table count, ...".
const std::string kWaitingCounts =
    "SELECT COALESCE(group_concat(event_table || ' ' || pending, ', '), '') FROM "
    "(SELECT * FROM pending_events WHERE pending <> 0 ORDER BY event_table)";

// The waiting events stored before the step are counted by it; the tables'
// triggers move the counts from then on.
TEST(WorkspaceDatabase, the_step_from_50_counts_the_waiting_events_and_keeps_the_counts_as_a_new_database_does) {
  testing::TempDir dir;
  write_database_at_version(dir / "old.sqlite3", 50);
  {
    auto connection = Connection::open(dir / "old.sqlite3", OpenMode::read_write_create);
    // p1 and p3 have no exported_at and wait, while p2 is exported already. t1 leaves the column
    // out, which makes it NULL, so it waits as well: two and one.
    ASSERT_TRUE(connection->execute(
        "INSERT INTO payment_events(event_id, payload_json, exported_at) VALUES ('p1', '{}', NULL), "
        "('p2', '{}', 'then'), ('p3', '{}', NULL);"
        "INSERT INTO tax_events(event_id, payload_json) VALUES ('t1', '{}');"));
  }
  auto migrated = open_workspace_database(dir / "old.sqlite3");
  ASSERT_TRUE(migrated) << migrated.error();
  EXPECT_EQ(text_of(*migrated, kWaitingCounts), "payment_events 2, tax_events 1");
  // Each of the seven event tables has its row, including the five with nothing waiting.
  EXPECT_EQ(count_of(*migrated, "SELECT COUNT(*) FROM pending_events"), 7);
  // Exporting p1 takes payment_events from 2 to 1, and the new t2 takes tax_events from 1 to 2. No
  // recount runs in between, so the triggers alone have to do it.
  ASSERT_TRUE(migrated->execute("UPDATE payment_events SET exported_at = 'now' WHERE event_id = 'p1';"
                                "INSERT INTO tax_events(event_id, payload_json) VALUES ('t2', '{}');"));
  EXPECT_EQ(text_of(*migrated, kWaitingCounts), "payment_events 1, tax_events 2");
  auto fresh = open_workspace_database(dir / "new.sqlite3");
  ASSERT_TRUE(fresh);
  const std::string schema = "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema WHERE name LIKE "
                             "'%pending_events%' ORDER BY name)";
  EXPECT_EQ(text_of(*migrated, schema), text_of(*fresh, schema));
  EXPECT_EQ(count_of(*fresh, "SELECT COUNT(*) FROM pending_events WHERE pending = 0"), 7);
}

// Writes that pass the triggers by, such as a REPLACE on a connection of
// another program, leave a count behind; opening the database counts anew.
TEST(WorkspaceDatabase, opening_counts_the_waiting_events_anew_where_a_kept_count_is_off) {
  testing::TempDir dir;
  {
    auto connection = open_workspace_database(dir / "moraven.sqlite3");
    ASSERT_TRUE(connection);
    // SQLite fires delete triggers for a row that REPLACE pushes out only while recursive_triggers
    // is on. The empty result shows that they fire on this connection: p1 counts up, then down
    // again.
    ASSERT_TRUE(connection->execute(
        "INSERT INTO payment_events(event_id, payload_json) VALUES ('p1', '{}');"
        "INSERT OR REPLACE INTO payment_events(event_id, payload_json, exported_at) VALUES ('p1', '{}', 'now');"));
    EXPECT_EQ(text_of(*connection, kWaitingCounts), "");
  }
  {
    auto other = Connection::open(dir / "moraven.sqlite3", OpenMode::read_write_create);
    // With recursive_triggers off, p2 raises the count to 1 and its replacement does not lower it.
    // bank_events is set to 5 by hand. The row of tax_events is deleted, so t1 has no count to
    // raise and the table is absent from the result.
    ASSERT_TRUE(other->execute(
        "PRAGMA recursive_triggers = OFF;"
        "INSERT INTO payment_events(event_id, payload_json) VALUES ('p2', '{}');"
        "INSERT OR REPLACE INTO payment_events(event_id, payload_json, exported_at) VALUES ('p2', '{}', 'now');"
        "UPDATE pending_events SET pending = 5 WHERE event_table = 'bank_events';"
        "DELETE FROM pending_events WHERE event_table = 'tax_events';"
        "INSERT INTO tax_events(event_id, payload_json) VALUES ('t1', '{}');"));
    EXPECT_EQ(text_of(*other, kWaitingCounts), "bank_events 5, payment_events 1");
  }
  // The file is at the current version, so no step runs; the recount comes from
  // repair_pending_events, which migrate_database calls on this path too.
  auto reopened = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_TRUE(reopened);
  // p1 and p2 are exported and bank_events is empty, so only t1 waits. The deleted tax_events row
  // is back, which makes seven again.
  EXPECT_EQ(text_of(*reopened, kWaitingCounts), "tax_events 1");
  EXPECT_EQ(count_of(*reopened, "SELECT COUNT(*) FROM pending_events"), 7);
}

TEST(WorkspaceDatabase, a_stored_input_that_is_not_json_stops_the_whole_migration) {
  testing::TempDir dir;
  write_database_at_version(dir / "moraven.sqlite3", 45);
  {
    auto connection = Connection::open(dir / "moraven.sqlite3", OpenMode::read_write_create);
    // The table takes the text as it is; only the step from 45, which parses it, notices that it
    // is not JSON.
    ASSERT_TRUE(connection->execute("INSERT INTO income_tax_inputs VALUES (2024, '{broken', 'now');"));
  }
  auto refused = open_workspace_database(dir / "moraven.sqlite3");
  ASSERT_FALSE(refused);
  // The parser's own message comes through the step and the opening unchanged.
  EXPECT_EQ(refused.error(), records::parse_json("{broken").error());
  // A second attempt meets the same row and fails again, since the first left nothing half done.
  EXPECT_FALSE(open_workspace_database(dir / "moraven.sqlite3"));
  // The step from 45 is the first to run here, and its transaction was rolled back with the
  // version untouched.
  EXPECT_EQ(stored_version(dir / "moraven.sqlite3"), 45);
  // Both attempts made a copy before migrating and removed it after the failure.
  EXPECT_TRUE(copies_in(dir.path()).empty());
}

}  // namespace
}  // namespace moraven::database
