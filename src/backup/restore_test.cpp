// Restoring backups: the round trip, the safety backup, a failure forced at
// every step leaving the previous workspace as it was, an incomplete rollback
// leaving the state failed, and the restore into a new workspace.
#include "backup/restore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "backup/archive.hpp"
#include "backup/test_support.hpp"
#include "core/failure_points.hpp"
#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "storage/opening.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::backup {
namespace {

using namespace test;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The ids are shared between workspaces: a partial archive built in another workspace under one of
// them refers to the same receipt that SetUp put into ws.
constexpr const char* kFirst = "bbbbbbbb-0000-4000-8000-000000000001";
constexpr const char* kSecond = "bbbbbbbb-0000-4000-8000-000000000002";

// Takes the connection lock for this one read, so callers close their own guard block first. A
// failed read and an absent key both come back as nullopt.
std::optional<std::string> setting(storage::Storage& storage, std::string_view key) {
  auto guard = storage.lock_connection_for_swap();
  auto value = database::read_setting(guard.connection(), key);
  return value ? *value : std::nullopt;
}

// Puts the workspace through two states: the one the archive holds (two receipts) and a later one
// (three receipts, other income-tax files). A successful restore has to lead back to the first, a
// failed one has to leave the second untouched.
class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    add_receipt(ws.storage(), ws.root(), kFirst, "first.pdf", "%PDF-1.4 first", true);
    add_receipt(ws.storage(), ws.root(), kSecond, "second.xml", "<second/>");
    // Written before the export so that the archive carries it; its removal further down means
    // that only the restore can bring it back.
    spit(ws.root() / "Einkommensteuer" / "from-backup.txt", "backup");
    archive = out / "backup.zip";
    auto written = export_backup_to_file(ws.storage(), archive);
    // An exception in SetUp makes googletest fail the test without running its body, so nothing is
    // compared against an archive that was never written.
    if (!written) throw std::runtime_error(written.error());
    // The dumps are taken between the export and the later changes, so they describe exactly what
    // the archive holds. Moved below the third receipt, they would make a correct restore look
    // wrong.
    backed_up_rows = receipts_dump(ws.storage(), ws.root());
    backed_up_originals = files_dump(ws.root() / "originals");
    backed_up_filed = files_dump(ws.root() / "Belege");
    // The workspace moves on after the backup.
    add_receipt(ws.storage(), ws.root(), "bbbbbbbb-0000-4000-8000-000000000003", "later.pdf", "%PDF later");
    fs::remove(ws.root() / "Einkommensteuer" / "from-backup.txt");
    spit(ws.root() / "Einkommensteuer" / "kept.txt", "kept");
  }
  // Runs even when a body ends early. The hook is set through a free function and not owned by the
  // fixture, so it would otherwise stay active for the next test in the process.
  void TearDown() override { set_failure_point(nullptr); }

  // The defaulted comparison covers all four dumps, so a change in one is enough to differ. The
  // income-tax folder is merged rather than swapped, and including it shows that a failed restore
  // has not merged anything either.
  struct State {
    std::string rows, originals, filed, income_tax;
    bool operator==(const State&) const = default;
  };
  State state() {
    return {receipts_dump(ws.storage(), ws.root()), files_dump(ws.root() / "originals"),
            files_dump(ws.root() / "Belege"), files_dump(ws.root() / "Einkommensteuer")};
  }
  // The second prefix also matches the ".restore-rollback-" folders, so this proves both that
  // staging was cleared and that no rollback folder remains.
  void expect_no_leftovers() {
    EXPECT_THAT(names_starting(ws.root(), ".backup-restore-"), IsEmpty());
    EXPECT_THAT(names_starting(ws.root(), ".restore-"), IsEmpty());
  }

  testing::TempWorkspace ws;
  testing::TempDir out;
  fs::path archive;
  std::string backed_up_rows, backed_up_originals, backed_up_filed;
};

TEST_F(Restore, brings_back_the_backed_up_database_and_files_after_a_safety_backup) {
  {
    // Without an id in the settings, the device_id comparison below would hold with nullopt on
    // both sides and prove nothing. The block releases the lock before setting() takes it.
    auto guard = ws.storage().lock_connection_for_swap();
    ASSERT_TRUE(database::local_device_id(guard.connection()));
  }
  const auto device = setting(ws.storage(), "device_id");
  auto restored = restore_backup_archive(ws.storage(), archive, MissingOriginals::refused, std::nullopt);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(receipts_dump(ws.storage(), ws.root()), backed_up_rows);
  EXPECT_EQ(files_dump(ws.root() / "originals"), backed_up_originals);
  EXPECT_EQ(files_dump(ws.root() / "Belege"), backed_up_filed);
  // The income-tax folder keeps its files and gains the backup's others.
  EXPECT_EQ(slurp(ws.root() / "Einkommensteuer" / "kept.txt"), "kept");
  // SetUp deleted this file after the export, so its content can only come from the archive.
  EXPECT_EQ(slurp(ws.root() / "Einkommensteuer" / "from-backup.txt"), "backup");
  EXPECT_EQ(setting(ws.storage(), "device_id"), device);
  EXPECT_EQ(setting(ws.storage(), "storage_root"), ws.root().string());
  ASSERT_TRUE(restored->safetyBackupPath);
  const fs::path safety(*restored->safetyBackupPath);
  EXPECT_EQ(safety.parent_path(), ws.root() / "Sicherungen");
  // The name is prefix, UTC date, time and tag, for example
  // moraven-vor-wiederherstellung-20260101-120000-0a1b2c3d.zip. regex_match has to cover the whole
  // name, so extra text at either end fails too.
  EXPECT_TRUE(
      std::regex_match(safety.filename().string(),
                       std::regex("moraven-vor-wiederherstellung-[0-9]{8}-[0-9]{6}-[0-9a-f]{8}\\.zip")));
  // The external unzip reads every entry and checks its CRC; exit status 0 means the whole archive
  // is readable.
  EXPECT_EQ(run_shell("unzip -tq " + shell_quoted(safety.string()) + " >/dev/null"), 0);
  EXPECT_THAT(restore_reply_json(*restored), StartsWith("{\"snapshot\":{"));
  expect_no_leftovers();
  EXPECT_TRUE(ws.storage().workspace_root());
}

TEST_F(Restore, the_sync_state_is_forgotten_and_the_export_history_of_the_replaced_workspace_is_kept) {
  {
    // Both rows are written after the export, so the archive has neither. The row e1 can be
    // present afterwards only because the restore carried it over from the replaced database,
    // while sync_location is not carried over.
    auto guard = ws.storage().lock_connection_for_swap();
    ASSERT_TRUE(database::write_setting(guard.connection(), "sync_location", "/somewhere"));
    ASSERT_TRUE(
        guard.connection().run("INSERT INTO accounting_exports(id, created_at, tax_year, archive_hash, path, "
                               "receipt_count, format_version)"
                               " VALUES('e1', '2026-01-01', '2025', 'h', '/p', 1, 1)"));
  }
  ASSERT_TRUE(restore_backup_archive(ws.storage(), archive, MissingOriginals::refused, std::nullopt));
  EXPECT_EQ(setting(ws.storage(), "sync_location"), std::nullopt);
  auto guard = ws.storage().lock_connection_for_swap();
  EXPECT_THAT(table_dump(guard.connection(), "accounting_exports", ws.root()), StartsWith("e1|"));
}

TEST_F(Restore, an_original_missing_from_the_backup_is_taken_from_its_filed_copy) {
  // An archive without the first original: made from a workspace that lacks it
  // but keeps its filed copy.
  testing::TempWorkspace other;
  add_receipt(other.storage(), other.root(), kFirst, "first.pdf", "%PDF-1.4 first", true);
  const fs::path partial = out / "partial.zip";
  ASSERT_TRUE(export_backup_to_file(other.storage(), partial));
  // zip exits nonzero when no entry matches, so the assertion also proves that the archive did
  // hold the original under this path. The filed copy stays in the archive.
  ASSERT_EQ(run_shell("zip -qd " + shell_quoted(partial.string()) + " originals/2025/first.pdf"), 0);
  auto preview = check_backup_import(ws.storage(), partial);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_THAT(preview->missingInBackup, IsEmpty());
  auto restored = restore_backup_archive(ws.storage(), partial, MissingOriginals::refused, std::nullopt);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(slurp(ws.root() / "originals" / "2025" / "first.pdf"), "%PDF-1.4 first");
}

TEST_F(Restore, a_missing_original_fails_unless_accepted) {
  testing::TempWorkspace other;
  // Added without the last argument that kFirst gets above, so there is no filed copy to fall back
  // on once the original is deleted from the archive.
  add_receipt(other.storage(), other.root(), kSecond, "second.xml", "<second/>");
  const fs::path partial = out / "partial.zip";
  ASSERT_TRUE(export_backup_to_file(other.storage(), partial));
  ASSERT_EQ(run_shell("zip -qd " + shell_quoted(partial.string()) + " originals/2025/second.xml"), 0);
  // The open workspace loses its file as well, so neither side can supply it. The state is
  // recorded after this removal, because the refused restore must leave the workspace exactly so.
  fs::remove(ws.root() / "originals" / "2025" / "second.xml");
  const State before = state();
  auto refused = restore_backup_archive(ws.storage(), partial, MissingOriginals::refused, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("originals/2025/second.xml"));
  EXPECT_EQ(state(), before);

  auto preview = check_backup_import(ws.storage(), partial);
  ASSERT_TRUE(preview) << preview.error();
  // The size is asserted before the element is read, since indexing an empty vector is undefined.
  ASSERT_EQ(preview->missingInBackup.size(), 1u);
  EXPECT_THAT(preview->missingInBackup[0], HasSubstr("(originals/2025/second.xml)"));
  ASSERT_EQ(preview->missingOriginals.size(), 1u);
  EXPECT_THAT(preview->missingOriginals[0], HasSubstr("(originals/2025/second.xml)"));
}

TEST_F(Restore, a_backup_whose_stored_events_do_not_read_is_not_taken_over) {
  testing::TempWorkspace other;
  add_receipt(other.storage(), other.root(), kSecond, "second.xml", "<second/>");
  {
    auto guard = other.storage().lock_connection_for_swap();
    // Column and payload carry the same id, so the row is rejected for the event itself and not
    // for a mismatch between the two. The export below still succeeds; only the restore reads the
    // events.
    ASSERT_TRUE(
        guard.connection().run("INSERT INTO filing_events(event_id, payload_json) VALUES('not-an-id', ?1)",
                               {std::string(R"({"formatVersion":5,"eventId":"not-an-id"})")}));
  }
  const fs::path damaged = out / "damaged-events.zip";
  ASSERT_TRUE(export_backup_to_file(other.storage(), damaged));
  const State before = state();
  auto refused = restore_backup_archive(ws.storage(), damaged, MissingOriginals::refused, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            i18n::translate("core-storage.backupNotTakenOver",
                            {{"error", i18n::translate("core-storage.vaultFilingEventInvalid")}}));
  EXPECT_EQ(state(), before);
  // The events are checked before the safety backup is written, so a rejected archive does not
  // even create that folder.
  EXPECT_FALSE(fs::exists(ws.root() / "Sicherungen"));
  expect_no_leftovers();
}

TEST_F(Restore, the_inspection_tells_what_the_backup_holds_and_what_it_replaces) {
  auto preview = check_backup_import(ws.storage(), archive);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->formatVersion, 2);
  EXPECT_EQ(preview->receiptCount, 2u);
  EXPECT_EQ(preview->originalCount, 2u);
  // 14 bytes for the first file plus 9 for the second give 23. The filed copy of the first receipt
  // is not counted as another original.
  EXPECT_EQ(preview->originalBytes, std::string("%PDF-1.4 first").size() + std::string("<second/>").size());
  // Three, not two: the receipt added after the export counts for the open workspace only.
  EXPECT_EQ(preview->currentReceiptCount, 3u);
  EXPECT_EQ(preview->currentOriginalCount, 3u);
  EXPECT_THAT(preview->missingOriginals, IsEmpty());
  EXPECT_EQ(preview->newWorkspace, std::nullopt);
}

// A failure forced at each step leaves the previous workspace as it was.
class RestoreFailure : public Restore, public ::testing::WithParamInterface<const char*> {};

TEST_P(RestoreFailure, leaves_the_previous_workspace_as_it_was) {
  const std::string step = GetParam();
  const State before = state();
  // The hook is asked at each named step and fails only on an exact match, so the restore runs
  // normally up to the step under test.
  set_failure_point([step](std::string_view at) -> Status {
    if (at == step) return fail("forced failure at " + std::string(at));
    return {};
  });
  auto restored = restore_backup_archive(ws.storage(), archive, MissingOriginals::refused, std::nullopt);
  set_failure_point(nullptr);
  ASSERT_FALSE(restored);
  EXPECT_THAT(restored.error(), HasSubstr("forced failure at " + step));
  // Failures during the swap are wrapped in the translated restoreFailed message; for earlier
  // steps the test only requires that the forced text is contained.
  if (step.starts_with("swap:")) {
    EXPECT_EQ(restored.error(),
              i18n::translate("core-storage.restoreFailed", {{"error", "forced failure at " + step}}));
  }
  EXPECT_EQ(state(), before);
  expect_no_leftovers();
  // The state works on the previous database again.
  ASSERT_TRUE(ws.storage().workspace_root());
  auto connection = ws.storage().lock_workspace_connection();
  ASSERT_TRUE(connection);
  // A real write shows that the connection is open and writable again. Setting the value to itself
  // leaves the data as it was.
  EXPECT_TRUE(connection->connection().run("UPDATE settings SET value = value WHERE key = 'device_id'"));
}

// The "backup:" steps are reached here through the safety backup, because SetUp wrote the archive
// before the hook was set. A step renamed in the code must be renamed here too, or the restore
// succeeds and the case fails.
INSTANTIATE_TEST_SUITE_P(
    Steps, RestoreFailure,
    ::testing::Values("extract:scan", "adopt:migrate", "adopt:commit", "extract:export-history",
                      "restore:safety-backup", "backup:copy-database", "backup:write-archive",
                      "backup:move-to-target", "swap:move-aside:moraven.sqlite3", "swap:move-aside:originals",
                      "swap:move-aside:Belege", "swap:move-in:moraven.sqlite3", "swap:move-in:originals",
                      "swap:move-in:Belege", "swap:open-database", "swap:rename-rollback"),
    [](const auto& info) {
      // googletest accepts only letters, digits and underscores in parameter names:
      // "swap:move-in:originals" becomes "swap_move_in_originals". The cast is needed because
      // isalnum is undefined for negative char values.
      std::string name = info.param;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST_F(Restore, an_incomplete_rollback_leaves_the_state_failed_instead_of_an_empty_database) {
  // Two failures are needed: the first, after the files were swapped, starts the rollback, and the
  // second stops it from returning the originals.
  set_failure_point([](std::string_view at) -> Status {
    if (at == "swap:open-database" || at == "rollback:return:originals") return fail(std::string("forced"));
    return {};
  });
  auto restored = restore_backup_archive(ws.storage(), archive, MissingOriginals::refused, std::nullopt);
  set_failure_point(nullptr);
  ASSERT_FALSE(restored);
  // Only the first ten bytes are compared, since the placeholders left empty here are filled with
  // real values in the reported message.
  EXPECT_THAT(
      restored.error(),
      StartsWith(i18n::translate("core-storage.restoreRollbackIncomplete",
                                 {{"error", "forced"}, {"recovery", ""}, {"rollback", ""}, {"backups", ""}})
                     .substr(0, 10)));
  EXPECT_THAT(restored.error(), HasSubstr(i18n::translate("core-storage.entryNotReturned",
                                                          {{"name", "originals"}, {"error", "forced"}})));
  // Every command now answers the failure; none works on an empty database.
  const auto available = ws.storage().workspace_root();
  ASSERT_FALSE(available);
  // The storage keeps the restore's own message as its failure, so later calls report the same
  // text.
  EXPECT_EQ(available.error(), restored.error());
  EXPECT_FALSE(ws.storage().read_workspace());
  // The previous files wait in the rollback folder, which blocks the next start.
  const auto rollback = names_starting(ws.root(), ".restore-rollback-");
  ASSERT_EQ(rollback.size(), 1u);
  EXPECT_TRUE(fs::exists(ws.root() / rollback[0] / "originals"));
  EXPECT_FALSE(storage::check_interrupted_restore(ws.root()));
}

TEST_F(Restore, a_rollback_whose_database_cannot_be_reopened_is_reported_as_incomplete) {
  // Here no file return is made to fail, only the reopening of the previous database. That alone
  // must count as incomplete and keep the rollback folder.
  set_failure_point([](std::string_view at) -> Status {
    if (at == "swap:open-database" || at == "rollback:reopen") return fail(std::string("forced"));
    return {};
  });
  auto restored = restore_backup_archive(ws.storage(), archive, MissingOriginals::refused, std::nullopt);
  set_failure_point(nullptr);
  ASSERT_FALSE(restored);
  EXPECT_FALSE(ws.storage().workspace_root());
  EXPECT_EQ(names_starting(ws.root(), ".restore-rollback-").size(), 1u);
}

// --- Without an open workspace.

class RestoreIntoNewWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    add_receipt(source.storage(), source.root(), kFirst, "first.pdf", "%PDF-1.4 first", true);
    archive = out / "backup.zip";
    auto written = export_backup_to_file(source.storage(), archive);
    if (!written) throw std::runtime_error(written.error());
    folders = testing::startup_folders_in(home.path());
    // Starts the storage in its failed state, with no workspace to lock, replace or back up, as
    // after an unsuccessful program start.
    auto failed = storage::storage_without_workspace(folders, std::string("start failed"));
    if (!failed) throw std::runtime_error(failed.error());
    storage = *failed;
  }
  testing::TempWorkspace source;
  testing::TempDir out;
  testing::TempDir home;
  fs::path archive;
  storage::StartupFolders folders;
  std::shared_ptr<storage::Storage> storage;
};

TEST_F(RestoreIntoNewWorkspace, creates_and_opens_the_workspace_with_the_backed_up_content) {
  auto restored = restore_backup_archive(*storage, archive, MissingOriginals::refused, std::nullopt);
  ASSERT_TRUE(restored) << restored.error();
  // Nothing is replaced, so there is no safety backup to report.
  EXPECT_EQ(restored->safetyBackupPath, std::nullopt);
  ASSERT_TRUE(storage->workspace_root());
  auto guard = storage->read_workspace();
  ASSERT_TRUE(guard);
  // Without a chosen target the workspace is created in the default documents folder, and
  // storage_kind stays unset.
  EXPECT_EQ(guard->root(), folders.documents);
  EXPECT_EQ(receipts_dump(*storage, folders.documents), receipts_dump(source.storage(), source.root()));
  EXPECT_EQ(files_dump(folders.documents / "originals"), files_dump(source.root() / "originals"));
  EXPECT_EQ(setting(*storage, "storage_kind"), std::nullopt);
}

TEST_F(RestoreIntoNewWorkspace, a_failed_restore_leaves_no_folder_it_created) {
  set_failure_point([](std::string_view at) -> Status {
    // By this step the staging folder already exists below the new root, so the root had to be
    // created first and must be removed again with it.
    if (at == "adopt:commit") return fail(std::string("forced"));
    return {};
  });
  auto restored = restore_backup_archive(*storage, archive, MissingOriginals::refused, std::nullopt);
  set_failure_point(nullptr);
  ASSERT_FALSE(restored);
  EXPECT_FALSE(fs::exists(folders.documents));
}

TEST_F(RestoreIntoNewWorkspace, a_chosen_folder_must_be_empty_and_is_marked_custom) {
  const fs::path chosen = home.path() / "chosen";
  spit(chosen / "note.txt", "x");
  auto refused = restore_backup_archive(*storage, archive, MissingOriginals::refused, chosen);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::translate("core-storage.targetNotEmpty"));
  fs::remove(chosen / "note.txt");
  // A folder holding only this Finder file still counts as empty; the note before it did not.
  spit(chosen / ".DS_Store", "");
  auto restored = restore_backup_archive(*storage, archive, MissingOriginals::refused, chosen);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(setting(*storage, "storage_kind"), "custom");
}

TEST_F(RestoreIntoNewWorkspace, waits_for_the_workspace_lock_like_every_other_restore) {
  std::atomic<bool> done{false};
  // Declared outside the block so that the join happens after the lock is released. Joining while
  // it is held would wait forever.
  std::thread restorer;
  {
    auto held = storage->write_workspace();
    restorer = std::thread([&] {
      (void)restore_backup_archive(*storage, archive, MissingOriginals::refused, std::nullopt);
      done = true;
    });
    // Gives a restore that ignored the lock time to show itself. A slow machine cannot make a
    // correctly waiting restore fail here.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // EXPECT rather than ASSERT: returning from the body with the thread still joinable would
    // terminate the process.
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(fs::exists(folders.documents / "moraven.sqlite3"));
  }
  restorer.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(storage->workspace_root());
}

}  // namespace
}  // namespace moraven::backup
