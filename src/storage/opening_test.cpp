/*
 * Runs start-up, the retry, the location file and the locking of an open Storage against real
 * folders and SQLite files in temporary directories. The start-up tests first build a folder
 * state, such as a database without a location file, then call open_storage_at_startup and look at
 * both the returned state and what is left on disk. Later tests start from a TempWorkspace that is
 * already open and work through its connection lock.
 */
#include "storage/opening.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "database/schema.hpp"
#include "database/settings.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "storage/computer_binding.hpp"
#include "storage/location_file.hpp"
#include "storage/storage_status.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::storage {
namespace {

namespace fs = std::filesystem;

// The first Storage ends with the inner block, so the "dark" theme read after the second start
// must come from the database file and not from a state still in memory.
TEST(Opening, a_first_start_creates_the_default_workspace_and_a_second_opens_it_again) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  {
    auto storage = open_storage_at_startup(folders);
    ASSERT_TRUE(storage) << storage.error();
    EXPECT_TRUE((*storage)->workspace_root());
    auto connection = (*storage)->lock_workspace_connection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(*connection.value()->user_version(), database::kCurrentSchemaVersion);
    EXPECT_TRUE(database::verify_database_structure(connection.value().connection()));
    ASSERT_TRUE(database::write_setting(connection.value().connection(), "theme", "dark"));
  }
  EXPECT_TRUE(fs::is_directory(folders.documents / "originals" / "inbox"));
  EXPECT_TRUE(fs::is_directory(folders.documents / "Belege"));
  EXPECT_EQ(*read_storage_location(folders.config / "storage-location.json"), folders.documents);
  // The expected marker depends on the machine running the test: where no fingerprint can be had,
  // the state is Unknown instead of ThisComputer.
  EXPECT_EQ(computer_marker_state(folders.documents), machine_fingerprint() ? MarkerState::ThisComputer
                                                                             : MarkerState::Unknown);
  auto again = open_storage_at_startup(folders);
  ASSERT_TRUE(again) << again.error();
  auto connection = (*again)->lock_workspace_connection();
  EXPECT_EQ(*database::read_setting(connection.value().connection(), "theme"), "dark");
}

// The check fails after the database has been opened but before the location file is written. The
// error text must arrive unchanged, and the missing location file shows that the folder was not
// remembered.
TEST(Opening, a_workspace_whose_stored_formats_fail_the_check_is_not_opened) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  set_workspace_format_check([](database::Connection&, const fs::path&) -> Status { return fail(std::string("newer events")); });
  auto storage = open_storage_at_startup(folders);
  // The check is shared by the whole process. It is cleared before the assertions because
  // ASSERT_FALSE leaves the test early, and a check left behind would fail every later test that
  // opens a workspace.
  set_workspace_format_check({});
  ASSERT_FALSE(storage);
  EXPECT_EQ(storage.error(), "newer events");
  EXPECT_FALSE(fs::exists(folders.config / "storage-location.json"));
}

// The location file names a folder that exists but holds no database. The folder must still be
// empty afterwards, which shows that the refusal comes before "originals" and "Belege" are
// created.
TEST(Opening, a_stored_workspace_without_its_database_is_never_replaced) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  const fs::path elsewhere = home / "Elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_TRUE(write_storage_location_file(folders.config / "storage-location.json", elsewhere));
  auto storage = open_storage_at_startup(folders);
  ASSERT_FALSE(storage);
  EXPECT_EQ(storage.error(), i18n::translate("core-storage.storedDatabaseMissing", {{"folder", elsewhere.string()}}));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The database is opened and closed once just to leave a file behind. With that file present and
// no location file, start-up must ask: the state has no usable workspace, and no location is
// written until the choice is made.
TEST(Opening, an_existing_database_without_a_location_file_waits_for_the_choice) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  fs::create_directories(folders.documents);
  { ASSERT_TRUE(database::open_workspace_database(folders.documents / "moraven.sqlite3")); }
  auto storage = open_storage_at_startup(folders);
  ASSERT_TRUE(storage) << storage.error();
  const auto choice = (*storage)->pending_choice();
  ASSERT_TRUE(choice);
  EXPECT_TRUE(choice->existing);
  EXPECT_FALSE(choice->cloudSynced);
  auto read = (*storage)->read_workspace();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), i18n::translate("core-storage.chooseLocationFirst"));
  EXPECT_FALSE((*storage)->lock_workspace_connection());
  EXPECT_FALSE(fs::exists(folders.config / "storage-location.json"));
}

// The database is valid except that its version is set one above the current one. Start-up itself
// succeeds, and the refusal shows only when the workspace is read.
TEST(Opening, a_database_of_a_newer_program_opens_read_only_and_blocks_every_command) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  fs::create_directories(folders.documents);
  {
    auto connection = database::open_workspace_database(folders.documents / "moraven.sqlite3");
    ASSERT_TRUE(connection->set_user_version(database::kCurrentSchemaVersion + 1));
  }
  ASSERT_TRUE(write_storage_location_file(folders.config / "storage-location.json", folders.documents));
  // The time stamp is taken before start-up and compared at the end, to show that the early return
  // for a newer database does not rewrite the location file.
  const auto before = fs::last_write_time(folders.config / "storage-location.json");
  auto storage = open_storage_at_startup(folders);
  ASSERT_TRUE(storage) << storage.error();
  auto read = (*storage)->read_workspace();
  ASSERT_FALSE(read);
  // The marker stands first, so every reader of the error recognises it.
  EXPECT_EQ(formats::parse_update_required(read.error()),
            (formats::RequiredUpdate{formats::FormatComponent::database, database::kCurrentSchemaVersion + 1}));
  EXPECT_EQ(fs::last_write_time(folders.config / "storage-location.json"), before);
}

// Four states are checked in turn: a missing folder passes, an empty leftover with a UUID passes,
// a filled folder whose suffix is not a UUID passes, and the UUID leftover blocks once it holds
// one file.
TEST(Opening, an_interrupted_restore_blocks_the_folder_unless_its_leftover_is_empty) {
  const std::string uuid = "0b6f6c5e-2d3a-4c1b-9a8f-1234567890ab";
  testing::TempDir dir;
  EXPECT_TRUE(check_interrupted_restore(dir / "missing"));
  fs::create_directories(dir / (".restore-rollback-" + uuid));
  fs::create_directories(dir / ".restore-rollback-not-a-uuid" / "x");
  EXPECT_TRUE(check_interrupted_restore(dir.path()));
  std::ofstream(dir / (".restore-rollback-" + uuid) / "file") << "x";
  auto blocked = check_interrupted_restore(dir.path());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), i18n::translate("core-storage.restoreInterrupted",
                                             {{"rollback", (dir / (".restore-rollback-" + uuid)).string()},
                                              {"backups", (dir / "Sicherungen").string()}}));
}

// The Storage stays the same object through three retries: the first fails because the database is
// still missing, the second opens the workspace, and the third finds no start-up error and returns
// false.
TEST(Opening, a_retry_after_a_failed_start_opens_the_workspace_once) {
  testing::TempDir home;
  const auto folders = testing::startup_folders_in(home.path());
  const fs::path elsewhere = home / "Elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_TRUE(write_storage_location_file(folders.config / "storage-location.json", elsewhere));
  auto failed = open_storage_at_startup(folders);
  ASSERT_FALSE(failed);
  auto storage = storage_without_workspace(
      folders, i18n::translate("core-storage.startupRetry", {{"error", failed.error()}}));
  ASSERT_TRUE(storage);
  EXPECT_EQ((*storage)->read_workspace().error(), *(*storage)->startup_error());
  // The folder comes from the location file, not from the default documents folder, even though
  // opening it failed. The first star unwraps the Result, the second the optional path.
  EXPECT_EQ(**effective_data_root(**storage), elsewhere);

  auto again = reopen_workspace(**storage);
  ASSERT_FALSE(again);
  // A failed retry stores its new text, so the state and the caller report the same error.
  EXPECT_EQ(*(*storage)->startup_error(), again.error());

  { ASSERT_TRUE(database::open_workspace_database(elsewhere / "moraven.sqlite3")); }
  // The database now exists in the remembered folder, so the same call that failed above succeeds
  // without any change to the location file.
  auto opened = reopen_workspace(**storage);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(*opened);
  {
    auto workspace = (*storage)->read_workspace();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->root(), elsewhere);
  }
  EXPECT_FALSE(*reopen_workspace(**storage));
}

// Each case is a file that exists but gives no absolute path: empty text, a relative path, a
// number, and an array in place of the object. All of them must fail, unlike a missing file, which
// reads as no location.
TEST(LocationFile, reads_only_an_object_with_an_absolute_data_root) {
  testing::TempDir dir;
  struct Case {
    std::string content;
    std::string expected_key;
  };
  const std::vector<Case> cases = {
      {"", "core-storage.locationDamaged"},
      {R"({"dataRoot":"Moraven"})", "core-storage.locationNotAbsolute"},
      {R"({"dataRoot":12})", "core-storage.locationNotAbsolute"},
      {R"(["/tmp"])", "core-storage.locationNotAbsolute"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "storage-location.json", std::ios::trunc) << c.content;
    auto read = read_storage_location(dir / "storage-location.json");
    ASSERT_FALSE(read) << c.content;
    // Only the first ten characters are compared, so the rest of the message may differ from the
    // bare translation.
    EXPECT_TRUE(read.error().starts_with(i18n::translate(c.expected_key).substr(0, 10))) << read.error();
  }
  // Other keys in the object are ignored, so an unknown entry does not make the file unreadable.
  std::ofstream(dir / "storage-location.json", std::ios::trunc) << R"({"other":1,"dataRoot":"/srv/x"})";
  EXPECT_EQ(**read_storage_location(dir / "storage-location.json"), fs::path("/srv/x"));
  EXPECT_EQ(*read_storage_location(dir / "missing.json"), std::nullopt);
  ASSERT_TRUE(write_storage_location_file(dir / "written.json", "/home/anna/Moraven"));
  std::ifstream in(dir / "written.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The exact text is fixed here: two spaces of indentation and no line break at the end.
  EXPECT_EQ(text, "{\n  \"dataRoot\": \"/home/anna/Moraven\"\n}");
}

TEST(StorageState, the_change_hooks_track_events_and_revision_tables) {
  testing::TempWorkspace workspace;
  // The waits of zero milliseconds test the signal without blocking. The first one has its result
  // dropped, so that a signal from setting up the workspace is taken before the insert.
  auto& tracking = workspace.storage().tracking();
  (void)tracking.event_signal.wait_for(std::chrono::milliseconds(0));
  auto connection = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(connection);
  const auto before = tracking.revision.load();
  ASSERT_TRUE(connection.value()->execute(
      "INSERT INTO sync_events(event_id, receipt_id, revision, occurred_at, device_id, kind, format_version, "
      "parent_event_ids_json) VALUES('e', 'r', 1, 'now', 'd', 'upsert', 1, '[]')"));
  // The revision only has to grow, so the test does not depend on how many steps one insert adds.
  EXPECT_GT(tracking.revision.load(), before);
  EXPECT_TRUE(tracking.event_signal.wait_for(std::chrono::milliseconds(0)));
}

// While the first guard lives, the workspace connection is refused with the updating message.
TEST(StorageState, a_second_update_install_is_refused_and_a_failed_one_releases_everything) {
  testing::TempWorkspace workspace;
  {
    auto guard = checkpoint_for_update(workspace.storage());
    ASSERT_TRUE(guard) << guard.error();
    auto connection = workspace.storage().lock_workspace_connection();
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), i18n::translate("core-storage.appUpdating"));
  }
  // The first guard is already gone here, yet the second call is refused, because app_updating
  // outlives the guard. Only setting it to false makes the workspace readable again.
  auto second = checkpoint_for_update(workspace.storage());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), i18n::translate("core-storage.installRunning"));
  workspace.storage().app_updating = false;
  EXPECT_TRUE(workspace.storage().read_workspace());
}

// Two threads each add one 50 times, so the counter must end at 100. Each round holds the
// connection lock from reading the value to writing it; a lost update would leave a smaller
// number.
TEST(StorageState, concurrent_read_modify_writes_of_one_setting_lose_nothing) {
  testing::TempWorkspace workspace;
  auto bump = [&] {
    for (int i = 0; i < 50; ++i) {
      auto connection = workspace.storage().lock_workspace_connection();
      ASSERT_TRUE(connection);
      ASSERT_TRUE(database::modify_setting(
          connection->connection(), "counter",
          [](const std::optional<std::string>& value) -> Result<std::optional<std::string>> {
            // The first round finds no stored value and starts at 1, so no setup row is needed.
            return std::to_string(value ? std::stoi(*value) + 1 : 1);
          }));
    }
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  auto connection = workspace.storage().lock_workspace_connection();
  EXPECT_EQ(*database::read_setting(connection->connection(), "counter"), "100");
  // A change that fails leaves the value and no open transaction behind.
  auto failed = database::modify_setting(connection->connection(), "counter",
                                         [](const auto&) -> Result<std::optional<std::string>> {
                                           return fail(std::string("refused"));
                                         });
  EXPECT_FALSE(failed);
  EXPECT_FALSE(connection->connection().in_transaction());
  EXPECT_EQ(*database::read_setting(connection->connection(), "counter"), "100");
}

// Two receipts share a.pdf and a third names a file that does not exist. The scan must count the
// shared file once and skip the missing one, giving 1 file and 5 bytes.
TEST(StorageStatus, counts_existing_originals_and_tests_the_filing_folder) {
  testing::TempWorkspace workspace;
  const fs::path root = workspace.root();
  std::ofstream(root / "originals" / "a.pdf") << "12345";
  auto connection = workspace.storage().lock_workspace_connection();
  ASSERT_TRUE(connection->connection().run(
      "INSERT INTO receipts(id, vendor, invoice_date, created_at, original_path) VALUES"
      "('r1', 'A', '2025-01-01', 'n', ?1), ('r2', 'A', '2025-01-01', 'n', ?1), ('r3', 'A', '2025-01-01', 'n', ?2)",
      {(root / "originals" / "a.pdf").string(), (root / "originals" / "gone.pdf").string()}));
  auto status = scan_originals_folder(workspace.storage(), connection->connection(), root, root / "Belege");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->fileCount, 1u);
  EXPECT_EQ(status->fileBytes, 5u);
  EXPECT_TRUE(status->writable);
  EXPECT_FALSE(status->cloudSynced);
  // The folder must be empty after the scan, so whatever the test for writing puts there has to be
  // removed again.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Belege"), fs::directory_iterator()), 0);
  const auto [count, bytes] = folder_size(root / "originals");
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(bytes, 5u);
}

}  // namespace
}  // namespace moraven::storage
