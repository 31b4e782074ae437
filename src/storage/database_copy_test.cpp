// The trial opening of a workspace database on a copy, and the check of a
// folder before it is taken over as the workspace.
#include "storage/database_copy.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "database/schema.hpp"
#include "database/sqlite.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "storage/computer_binding.hpp"
#include "storage/files.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::storage {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& file) { return read_regular_file(file, 1 << 24, "too large").value(); }

// A database of the current tables that names another schema version; an
// older one lacks what the steps from 46, 47 and 50 add, the only ones since
// 45 that change the tables.
void write_database(const fs::path& file, std::int64_t version) {
  auto connection = database::Connection::open(file, database::OpenMode::read_write_create).value();
  ASSERT_TRUE(connection.execute(database::full_schema_script()));
  // A newer version keeps the current tables and differs only in its number.
  if (version < database::kCurrentSchemaVersion) {
    // SQLite drops with a table only the triggers attached to it, so these go by name: 7 tables
    // times 3 changes make 21 triggers, such as pending_events_sync_events_added.
    for (const char* table : {"sync_events", "workspace_events", "master_events", "payment_events", "filing_events",
                              "bank_events", "tax_events"})
      for (const char* change : {"added", "removed", "marked"})
        ASSERT_TRUE(connection.execute("DROP TRIGGER pending_events_" + std::string(table) + "_" + change));
    ASSERT_TRUE(connection.execute("DROP TABLE pending_events"));
    ASSERT_TRUE(connection.execute("DROP INDEX receipts_duplicate_idx"));
    for (const char* trigger : {"settlement_ties_receipt_added", "settlement_ties_receipt_changed",
                                "settlement_ties_receipt_removed", "settlement_ties_event_added",
                                "settlement_ties_event_changed", "settlement_ties_partner_merged",
                                "settlement_ties_merged_partner_added", "settlement_ties_merged_partner_removed"})
      ASSERT_TRUE(connection.execute("DROP TRIGGER " + std::string(trigger)));
    ASSERT_TRUE(connection.execute("DROP TABLE settlement_ties; DROP TABLE stale_settlement_ties;"));
  }
  // Comes last so that the number holds whatever the script above has set.
  ASSERT_TRUE(connection.set_user_version(version));
}

// The current version and 45 both go through the migration on a copy, 45 with real steps to take.
// One above the current version returns before any copy is made and still counts as a success.
TEST(OpenDatabaseCopy, opens_the_versions_it_can_take_over_and_leaves_the_file_as_it_was) {
  for (const std::int64_t version : {database::kCurrentSchemaVersion, std::int64_t{45}, database::kCurrentSchemaVersion + 1}) {
    testing::TempDir dir;
    const fs::path file = dir / "moraven.sqlite3";
    if (version == database::kCurrentSchemaVersion) {
      // The result is a temporary that ends with this statement, so its connection is closed
      // before the bytes are read below.
      ASSERT_TRUE(database::open_workspace_database(file));
    } else {
      write_database(file, version);
    }
    const std::string before = bytes_of(file);
    const Status opened = open_database_copy(file);
    // The streamed text is evaluated only when the check fails, so error() is not called on a
    // success.
    EXPECT_TRUE(opened) << version << ": " << opened.error();
    EXPECT_EQ(bytes_of(file), before) << version;
    auto connection = database::open_untrusted_database(file).value();
    // -1 stands for a version that cannot be read and equals none of the three.
    EXPECT_EQ(connection.user_version().value_or(-1), version);
  }
}

// Version 30 is not above the current one, so it gets as far as the copy and is refused by the
// migration. The other two fail earlier, for want of a readable version.
TEST(OpenDatabaseCopy, refuses_a_damaged_a_versionless_and_a_too_old_database_with_its_text) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*make)(const fs::path&);
    std::string error;
  };
  const Case cases[] = {
      {"damaged",
       [](const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'x'); },
       i18n::translate("core-storage.databaseVersionMissing")},
      {"versionless",
       [](const fs::path& file) {
         // A new SQLite file has user_version 0, which is expected to be reported as a missing
         // version.
         auto connection = database::Connection::open(file, database::OpenMode::read_write_create).value();
         ASSERT_TRUE(connection.execute("CREATE TABLE notes (x TEXT)"));
       },
       i18n::translate("core-storage.databaseVersionMissing")},
      {"version 30", [](const fs::path& file) { write_database(file, 30); },
       i18n::translate("core-storage.databaseSchemaRefused", {{"from", 30}, {"expected", database::kCurrentSchemaVersion}})},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path file = dir / "moraven.sqlite3";
    c.make(file);
    const std::string before = bytes_of(file);
    const Status opened = open_database_copy(file);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
    EXPECT_EQ(bytes_of(file), before) << c.name;
  }
}

TEST(CheckWorkspaceFolder, refuses_a_cloud_synced_workspace_another_computer_opened_last) {
  testing::TempDir dir;
  // Fingerprints of made-up machine ids, passed in explicitly, keep the result independent of the
  // machine that runs the test.
  const std::optional<std::string> here = fingerprint_of_machine_id("this-machine");
  const std::optional<std::string> there = fingerprint_of_machine_id("other-machine");
  for (const char* folder : {"Dropbox/Moraven", "Documents/Moraven"}) {
    const fs::path root = dir / folder;
    fs::create_directories(root);
    ASSERT_TRUE(database::open_workspace_database(root / "moraven.sqlite3"));
    ASSERT_TRUE(write_file_atomically(root / std::string(kComputerMarkerName), *there));
    const Status checked = check_workspace_folder(root, here);
    // The folder rule is asked instead of comparing names, because the temporary folder may itself
    // lie in a synchronised one; Documents/Moraven is then refused as well.
    if (in_cloud_synced_folder(root)) {
      ASSERT_FALSE(checked) << folder;
      EXPECT_EQ(checked.error(), i18n::translate("core-storage.workspaceOfOtherComputer"));
    } else {
      EXPECT_TRUE(checked) << folder << ": " << checked.error();
    }
    // The computer named in the marker may open the workspace in both places, synchronised or not.
    EXPECT_TRUE(check_workspace_folder(root, there)) << folder;
  }
}

}  // namespace
}  // namespace moraven::storage
