// Taking over another vault's workspace: device B gives up its own workspace
// for the one whose directory vault device A keeps.
#include "backup/takeover.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "backup/test_support.hpp"
#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "testing/two_devices.hpp"
#include "vault/folder_operations.hpp"
#include "vault/folder_vault.hpp"
#include "vault/test_support.hpp"

namespace moraven::backup {
namespace {

using namespace test;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The ids differ from the first character on, so a receipt found after the takeover can be traced
// to A or B.
constexpr const char* kTheirs = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kOurs = "bbbbbbbb-0000-4000-8000-000000000001";

// A failed read and an absent key both give an empty string, so a comparison with "" covers either
// case. The connection lock is taken here and held until the call returns.
std::string setting(storage::Storage& storage, std::string_view key) {
  auto guard = storage.lock_connection_for_swap();
  return database::read_setting(guard.connection(), key).value_or(std::nullopt).value_or("");
}

// Device A owns the vault being taken over, and device B runs the takeover. SetUp gives both sides
// distinguishable data, so each test can tell which workspace it is looking at afterwards.
class TakeOver : public ::testing::Test {
 protected:
  void SetUp() override {
    // A keeps a receipt in its directory vault.
    vault::test::record_receipt_change(theirs(), devices.a().root(), kTheirs,
                                       vault::test::receipt_value(kTheirs, "Their vendor", 11.9), {});
    vault::FolderSyncRequest request{devices.shared().string(), true, true, false, false};
    auto created = vault::run_folder_vault_sync(theirs(), nullptr, request, {});
    ASSERT_TRUE(created.has_value()) << created.error();
    // B has a workspace of its own, with an original, a filed copy and its income tax folder.
    add_receipt(ours(), root(), kOurs, "ours.pdf", "%PDF-1.4 ours", true);
    // The takeover must leave this file alone; the first test compares the folder's dump before
    // and after.
    spit(root() / "Einkommensteuer" / "2025" / "notes.txt", "kept as it is");
    auto guard = ours().lock_connection_for_swap();
    // Theme and device id stand for the device-local settings that have to survive the change of
    // database.
    ASSERT_TRUE(database::write_setting(guard.connection(), "theme", "dark").has_value());
    ASSERT_TRUE(database::local_device_id(guard.connection()).has_value());
  }

  storage::Storage& theirs() { return devices.a().storage(); }
  storage::Storage& ours() { return devices.b().storage(); }
  const fs::path& root() { return devices.b().root(); }
  fs::path vault_folder() const { return devices.shared() / vault::kVaultFolderName; }

  // The other vault's root records as a scan finds them, and on request its events.
  std::vector<vault::VaultEntry> their_entries(bool with_events) {
    auto entries = vault::scan_vault_folder(vault_folder());
    EXPECT_TRUE(entries.has_value()) << entries.error();
    if (!entries) return {};
    if (!with_events) return *entries;
    // The scan result carries no events, so their files are found through the directory listing
    // and read one by one.
    const auto listing = vault::read_vault_directory(vault_folder()).value();
    for (const auto& entry : listing.entries)
      if (std::holds_alternative<vault::EventEntry>(entry.entry_class))
        entries->push_back({entry.path, vault::read_vault_file(entry.file, entry.size).value()});
    return *entries;
  }

  // Collects the working folders that have to be gone after success and failure alike. The first
  // prefix is the one stage_empty_workspace gives its staging folder.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const char* prefix : {".backup-restore-", ".restore-rollback-", ".restore-completed-"})
      for (auto& name : names_starting(root(), prefix)) names.push_back(name);
    return names;
  }

  testing::TwoDevices devices;
};

// Covers the whole path: B's data moves into the backup, its device settings carry over, and A's
// receipt arrives through the events passed to the binding.
TEST_F(TakeOver, the_other_vaults_workspace_replaces_the_open_one_after_a_safety_backup) {
  const std::string device = setting(ours(), "device_id");
  const std::string income_tax = files_dump(root() / "Einkommensteuer");
  auto reply = take_over_foreign_vault(ours(), their_entries(true), vault::SyncSetting::provider("icloudDrive"));
  ASSERT_TRUE(reply.has_value()) << reply.error();

  ASSERT_TRUE(reply->safetyBackupPath);
  const fs::path backup(*reply->safetyBackupPath);
  EXPECT_EQ(backup.parent_path(), root() / "Sicherungen");
  // The whole name has to match: eight digits, six digits and eight lower-case hex digits, as in
  // moraven-vor-anderem-vault-20250301-101500-0a1b2c3d.zip.
  EXPECT_TRUE(std::regex_match(backup.filename().string(),
                               std::regex(R"(moraven-vor-anderem-vault-\d{8}-\d{6}-[0-9a-f]{8}\.zip)")))
      << backup;
  // An empty prefix matches every name, so this also proves that the backup is the sole entry in
  // the folder.
  EXPECT_EQ(names_starting(root() / "Sicherungen", ""), std::vector<std::string>{backup.filename().string()});
  // The directory check is needed beside the dump, because files_dump gives an empty string for a
  // missing folder too.
  EXPECT_TRUE(fs::is_directory(root() / "originals"));
  EXPECT_EQ(files_dump(root() / "originals"), "");
  EXPECT_TRUE(fs::is_directory(root() / "Belege"));
  EXPECT_EQ(files_dump(root() / "Belege"), "");
  EXPECT_EQ(files_dump(root() / "Einkommensteuer"), income_tax);
  EXPECT_THAT(leftovers(), IsEmpty());

  // These three values were written into the staged database before the swap; the vault id, the
  // bound flag and the provider below come with the binding.
  EXPECT_EQ(setting(ours(), "device_id"), device);
  EXPECT_EQ(setting(ours(), "theme"), "dark");
  EXPECT_EQ(setting(ours(), "storage_root"), root().string());
  EXPECT_EQ(setting(ours(), "vault_id"), setting(theirs(), "vault_id"));
  EXPECT_EQ(setting(ours(), "vault_bound"), "1");
  EXPECT_EQ(setting(ours(), "sync_provider"), "icloudDrive");
  // B's receipt gone and A's present shows a replacement, not a merge of the two workspaces.
  EXPECT_FALSE(vault::test::receipt_row(ours(), kOurs).exists);
  EXPECT_EQ(vault::test::receipt_row(ours(), kTheirs).vendor, "Their vendor");
  EXPECT_THAT(reply->snapshot, StartsWith("{"));
}

// Binding fails after the swap is complete, so the old workspace does not come back: B is left
// with an empty, unbound workspace, and its former data lives on in the safety backup.
TEST_F(TakeOver, a_failing_binding_leaves_the_new_workspace_in_place) {
  const std::string device = setting(ours(), "device_id");
  const std::string own_vault = setting(ours(), "vault_id");
  auto entries = their_entries(false);
  entries.push_back(entries.front());  // the same entry twice refuses the whole batch
  auto reply = take_over_foreign_vault(ours(), std::move(entries), vault::SyncSetting::provider("icloudDrive"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), i18n::translate("core-storage.vaultDuplicateEntries"));

  EXPECT_EQ(setting(ours(), "device_id"), device);
  EXPECT_EQ(setting(ours(), "theme"), "dark");
  EXPECT_EQ(setting(ours(), "storage_root"), root().string());
  const std::string fresh_vault = setting(ours(), "vault_id");
  EXPECT_NE(fresh_vault, "");
  // The id differs from B's former one and from A's, so it belongs to the new database and the
  // failed binding left no trace in it.
  EXPECT_NE(fresh_vault, own_vault);
  EXPECT_NE(fresh_vault, setting(theirs(), "vault_id"));
  EXPECT_EQ(setting(ours(), "vault_bound"), "");
  EXPECT_FALSE(vault::test::receipt_row(ours(), kOurs).exists);
  EXPECT_EQ(files_dump(root() / "originals"), "");
  EXPECT_THAT(names_starting(root() / "Sicherungen", "moraven-vor-anderem-vault-"), ::testing::SizeIs(1));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The takeover asks for its backup with MissingOriginals::refused, so a receipt whose original is
// gone stops it before anything is staged or swapped.
TEST_F(TakeOver, a_workspace_with_a_missing_original_is_not_replaced) {
  // The path follows the layout add_receipt uses, originals/2025 below the root.
  fs::remove(root() / "originals" / "2025" / "ours.pdf");
  const std::string own_vault = setting(ours(), "vault_id");
  const std::string before = receipts_dump(ours(), root());
  auto reply = take_over_foreign_vault(ours(), their_entries(true), vault::SyncSetting::provider("icloudDrive"));
  ASSERT_FALSE(reply.has_value());
  // With an empty error the translation gives just the fixed wording, so the prefix check accepts
  // whatever reason follows it. This relies on the placeholder standing at the end of the message.
  EXPECT_THAT(reply.error(), StartsWith(i18n::translate("core-storage.safetyBackupFailed", {{"error", ""}})));
  EXPECT_EQ(receipts_dump(ours(), root()), before);
  EXPECT_EQ(setting(ours(), "vault_id"), own_vault);
  EXPECT_THAT(names_starting(root() / "Sicherungen", "moraven-vor-anderem-vault-"), IsEmpty());
  EXPECT_THAT(leftovers(), IsEmpty());
  // The refused takeover must also leave the storage with an open workspace.
  EXPECT_TRUE(ours().workspace_root().has_value());
}

}  // namespace
}  // namespace moraven::backup
