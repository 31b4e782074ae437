// What the trash drops, the vault drops too: the originals of purged receipts
// and the events of purged partners leave the vault folder, and a second
// device neither brings them back nor stumbles over their absence.

#include <algorithm>

#include <gtest/gtest.h>

#include "database/uuid.hpp"
#include "master_data/events.hpp"
#include "master_data/merging.hpp"
#include "testing/two_devices.hpp"
#include "trash/purging.hpp"
#include "trash/test_support.hpp"
#include "vault/folder_vault.hpp"
#include "vault/publishing.hpp"
#include "vault/test_support.hpp"

namespace moraven::trash {
namespace {

namespace fs = std::filesystem;
using test::StoredReceipt;
using vault::test::receipt_value;
using vault::test::record_receipt_change;

constexpr const char* kReceipt = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
// So far back that the retention has run out on whatever day the tests run.
constexpr const char* kLongAgo = "2020-01-01T00:00:00+00:00";

class VaultExclusions : public ::testing::Test, public test::TrashWorkspace {
 protected:
  VaultExclusions() { install_trash_steps(); }
  // `local` lists the vault paths the workspace already has, `present` those found in the vault
  // folder; only what is present beyond the local ones can be dropped.
  Result<vault::LocalVaultExclusions> exclusions(const std::vector<std::string>& local,
                                                 const std::vector<std::string>& present) {
    return vault::purged_vault_paths(workspace.storage(), local, present);
  }
};

TEST_F(VaultExclusions, drops_expired_trash_that_nothing_protects) {
  // One hash for each case, as long as a SHA-256 in hex: expired and unused elsewhere, expired but
  // shared with a live receipt, and deleted only just now.
  const std::string gone(64, 'a'), shared(64, 'b'), recent(64, 'c');
  StoredReceipt expired;
  expired.deleted_at = kLongAgo;
  expired.content_hash = gone;
  StoredReceipt expired_shared = expired;
  // The copy took over the id of the first row, and two receipts cannot share one.
  expired_shared.id = database::new_uuid_v4();
  expired_shared.content_hash = shared;
  StoredReceipt live;
  // This receipt was never deleted, so it protects the object that the expired one also points at.
  live.content_hash = shared;
  StoredReceipt fresh = expired;
  fresh.id = database::new_uuid_v4();
  fresh.content_hash = recent;
  fresh.deleted_at = vault::utc_now_text();
  for (const auto& r : {expired, expired_shared, live, fresh}) insert(r);
  const std::string purged_event = database::new_uuid_v4();
  // The recorded id alone marks the event as purged; no matching row in master_events is written
  // here.
  run("INSERT INTO purged_master_events(event_id) VALUES(?1)", {purged_event});

  const std::vector<std::string> vault_paths = {"objects/" + gone + ".pdf", "objects/" + shared + ".pdf",
                                                "objects/" + recent + ".pdf", "master/" + purged_event + ".json"};
  auto found = exclusions({}, vault_paths);
  ASSERT_TRUE(found) << found.error();
  // The shared hash is missing because of the live receipt, the recent one because its retention
  // still runs.
  EXPECT_EQ(found->dropped_original_hashes, (std::set<std::string>{gone}));
  EXPECT_EQ(found->purged_master_event_ids, (std::vector<std::string>{purged_event}));
  EXPECT_TRUE(vault::is_purged_vault_path(*found, vault_paths[0]));
  EXPECT_FALSE(vault::is_purged_vault_path(*found, vault_paths[1]));
  EXPECT_TRUE(vault::is_purged_vault_path(*found, vault_paths[3]));

  // A vault that holds nothing beyond the workspace drops nothing.
  auto nothing = vault::local_vault_exclusions(
      connection().connection(), vault_paths, vault_paths,
      [](const std::string&, const std::string&) -> Result<std::int64_t> { return 0; });
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(nothing->dropped_original_hashes.empty());
}

// Both later changes name the first event as their only predecessor, so neither knows of the other
// and the receipt is in conflict. It is then made to look long expired, which leaves the conflict
// as the reason for keeping the original.
TEST_F(VaultExclusions, a_receipt_in_a_sync_conflict_is_not_dropped) {
  auto& storage = workspace.storage();
  auto first = record_receipt_change(storage, workspace.root(), kReceipt, receipt_value(kReceipt, "Alt", 10, "a.pdf"),
                                     {}, std::string("%PDF-1.7 one"));
  record_receipt_change(storage, workspace.root(), kReceipt, receipt_value(kReceipt, "Neu A", 11, "a.pdf"),
                        {first.event_id});
  record_receipt_change(storage, workspace.root(), kReceipt, receipt_value(kReceipt, "Neu B", 12, "a.pdf"),
                        {first.event_id});
  run("UPDATE receipts SET deleted_at = ?1", {std::string(kLongAgo)});
  // Objects are named after the SHA-256 of their content, so the path is computed from the same
  // bytes that were recorded above.
  auto found = exclusions({}, {"objects/" + storage::sha256_hex("%PDF-1.7 one") + ".pdf"});
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->dropped_original_hashes.empty());
}

// --- Two devices sharing one vault folder.

class PurgedVaultFiles : public ::testing::Test {
 protected:
  // The master data steps are registered globally rather than per device. They have to be in place
  // before the first sync of a test, and the destructor replaces them with empty ones so that
  // later tests in the same process do not inherit them.
  PurgedVaultFiles() {
    install_trash_steps();
    vault::set_master_data_steps({master_data::rebuild_master_data, master_data::import_vault_master_event});
  }
  ~PurgedVaultFiles() override { vault::set_master_data_steps({}); }

  // A failed sync is reported here and answered with an empty outcome, so the calling test
  // continues and its later expectations may fail as a consequence.
  vault::FolderSyncOutcome sync(testing::TempWorkspace& device, const fs::path& location, bool create, bool activate) {
    vault::FolderSyncRequest request{location.string(), create, activate, false, false};
    auto outcome = vault::run_folder_vault_sync(device.storage(), nullptr, request, {});
    EXPECT_TRUE(outcome) << outcome.error();
    return outcome.value_or(vault::FolderSyncOutcome{});
  }
  // Names starting with a dot are left out, so hidden files never enter the counts. The paths are
  // relative and use forward slashes, in the form "objects/<hash>.pdf". The vault folder must have
  // been set before the first call.
  std::vector<std::string> present() {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(vault_folder))
      if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
        paths.push_back(fs::relative(entry.path(), vault_folder).generic_string());
    return paths;
  }
  // One pass of this device: the expired trash goes first, and afterwards
  // what was purged leaves the vault; the number of files it removed.
  std::uint64_t publish(testing::TempWorkspace& device) {
    // Compares the listings before and after the pass. Files that the pass adds do not count:
    // going from {x, y} to {y, z} gives 1.
    const auto before = present();
    sync(device, vault_folder, false, false);
    const auto after = present();
    std::uint64_t removed = 0;
    for (const auto& path : before)
      if (std::find(after.begin(), after.end(), path) == after.end()) ++removed;
    return removed;
  }
  void run(testing::TempWorkspace& device, const std::string& sql, const database::SqlValues& values = {}) {
    auto guard = device.storage().lock_connection_for_swap();
    auto done = guard.connection().run(sql, values);
    ASSERT_TRUE(done) << done.error();
  }
  void age_the_trash(testing::TempWorkspace& device) {
    // Moves only receipts that are already deleted; live ones stay out of the trash.
    run(device, "UPDATE receipts SET deleted_at = ?1 WHERE deleted_at IS NOT NULL", {std::string(kLongAgo)});
  }

  testing::TwoDevices devices;
  fs::path vault_folder;
};

// Follows one receipt and one partner through their whole life: published by A, taken over by B,
// deleted by A, and purged. The partner's event goes with the first pass after the deletion, while
// the receipt's original waits until the retention is over.
TEST_F(PurgedVaultFiles, a_purged_original_and_partner_leave_the_vault_and_the_original_stays_gone_on_the_other_device) {
  auto& a = devices.a();
  auto& b = devices.b();
  const std::string original = "%PDF-1.7 Rechnung";
  const std::string object = "objects/" + storage::sha256_hex(original) + ".pdf";
  // The id of this event is kept because the deletion further down has to name it as its
  // predecessor.
  auto upsert = record_receipt_change(a.storage(), a.root(), kReceipt, receipt_value(kReceipt, "Schmidt", 11.9, "r.pdf"),
                                      {}, original);
  records::Customer partner;
  partner.id = database::new_uuid_v4();
  partner.name = "Kunde Alt";
  {
    // The block ends the guard before the connection is locked again below. The event is appended
    // first, since the rebuild derives the partner tables from the stored events.
    auto guard = a.storage().lock_connection_for_swap();
    ASSERT_TRUE(master_data::append_upsert_event(guard.connection(), partner));
    ASSERT_TRUE(master_data::rebuild_master_data(guard.connection()));
  }
  std::string partner_event;
  {
    auto guard = a.storage().lock_connection_for_swap();
    // The partner's upsert is the only master event so far, so the first row is the right one.
    partner_event = database::query_rows(guard.connection(), "SELECT event_id FROM master_events").value().at(0);
  }
  sync(a, devices.shared(), true, true);
  // Resolving the canonical path needs an existing folder, so this can only follow the sync of A
  // that creates the vault.
  vault_folder = fs::canonical(devices.shared() / vault::kVaultFolderName);
  sync(b, devices.shared(), false, true);
  ASSERT_TRUE(fs::exists(vault_folder / object));
  ASSERT_TRUE(fs::exists(vault_folder / "master" / (partner_event + ".json")));
  // B must hold its own copy of the original, otherwise the later check that B does not bring it
  // back would prove nothing.
  ASSERT_TRUE(vault::test::receipt_row(b.storage(), kReceipt).original_path);

  // A deletes both; B takes the deletions over.
  record_receipt_change(a.storage(), a.root(), kReceipt, std::nullopt, {upsert.event_id});
  {
    auto guard = a.storage().lock_connection_for_swap();
    auto deleted = master_data::delete_partner_events(guard.connection(), partner.id);
    ASSERT_TRUE(deleted) << deleted.error();
  }
  EXPECT_EQ(publish(a), 1u);  // the partner's event; the receipt is still in the trash
  EXPECT_FALSE(fs::exists(vault_folder / "master" / (partner_event + ".json")));
  // A has already removed the file, so there is nothing left for B to remove.
  EXPECT_EQ(publish(b), 0u);
  // B purged the deleted partner's event as well and does not publish it back.
  EXPECT_FALSE(fs::exists(vault_folder / "master" / (partner_event + ".json")));
  // The deletion reached B as a deletion time on its row, and the object stays as long as the
  // retention runs.
  ASSERT_TRUE(vault::test::receipt_row(b.storage(), kReceipt).deleted_at);
  ASSERT_TRUE(fs::exists(vault_folder / object));

  // The retention runs out on both devices.
  age_the_trash(a);
  age_the_trash(b);
  // The single file removed is the original.
  EXPECT_EQ(publish(a), 1u);
  EXPECT_FALSE(fs::exists(vault_folder / object));
  EXPECT_FALSE(vault::test::receipt_row(a.storage(), kReceipt).original_path);

  // Zero removals alone would also fit a pass that uploads the file again, so the next line checks
  // that it is still absent.
  EXPECT_EQ(publish(b), 0u);
  EXPECT_FALSE(fs::exists(vault_folder / object));
  EXPECT_FALSE(vault::test::receipt_row(b.storage(), kReceipt).original_path);
  // The missing original leaves no work behind that B would keep waiting for.
  EXPECT_EQ(vault::test::pending(b.storage()), 0);

  // Brought back by the synchronising tool, the file stays for this run.
  ASSERT_TRUE(storage::write_file_atomically(vault_folder / object, original));
  EXPECT_EQ(publish(a), 0u);
  EXPECT_TRUE(fs::exists(vault_folder / object));
}

}  // namespace
}  // namespace moraven::trash
