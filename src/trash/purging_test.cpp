/*
 * Runs the trash purge on a test workspace and checks what is left on disk as well as the paths
 * left in the receipt rows. Most tests build receipts in memory, insert them and call purge(),
 * which fixes the clock and the retention, so the result doesn't depend on the day of the run. The
 * last test goes through the open workspace's storage instead and watches its change counter.
 */
#include "trash/purging.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "trash/test_support.hpp"
#include "vault/test_support.hpp"

namespace moraven::trash {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::StoredReceipt;

// Past the 30 days both for the fixed clock in purge() and for purge_open_workspace_trash, which
// is handed no clock.
constexpr const char* kLongAgo = "2020-01-01T00:00:00+00:00";

class Purging : public ::testing::Test, public test::TrashWorkspace {
 protected:
  // An expired receipt whose original lies among the received originals and
  // whose filed copy lies under "Belege".
  StoredReceipt expired(const std::string& hash) {
    // Number and filed name come from the first characters of the hash, so hashes must differ
    // there to give distinct receipts: 64 times 'a' gives "RE-aaaa" and
    // "Belege/Ausgaben/aaaaaaaa.pdf".
    StoredReceipt r;
    r.invoice_number = "RE-" + hash.substr(0, 4);
    r.deleted_at = kLongAgo;
    r.content_hash = hash;
    r.original_path = synced(hash);
    r.filed_path = file("Belege/Ausgaben/" + hash.substr(0, 8) + ".pdf", "filed " + hash);
    return r;
  }
  // 30 days before the fixed clock is 2026-05-02, which separates expired deletions from recent
  // ones.
  Result<std::uint64_t> purge() {
    auto guard = connection();
    return purge_expired_trash(guard.connection(), workspace.root(), 30, {}, Clock::fixed(at("2026-06-01T00:00:00+00:00")));
  }
};

TEST_F(Purging, removes_the_files_of_an_expired_receipt_and_clears_its_paths) {
  StoredReceipt gone = expired(std::string(64, 'a'));
  StoredReceipt recent = expired(std::string(64, 'b'));
  // 12 days before the fixed clock, so still within the retention.
  recent.deleted_at = "2026-05-20T00:00:00+00:00";
  // The braces hold copies, so insert() can't hand an id back to `gone`; paths_of(gone.id) works
  // because the id is set beforehand.
  for (const auto& r : {gone, recent}) insert(r);
  auto removed = purge();
  ASSERT_TRUE(removed) << removed.error();
  // Files are counted, not receipts: the original and the filed copy of `gone`.
  EXPECT_EQ(*removed, 2u);
  EXPECT_FALSE(fs::exists(*gone.original_path));
  EXPECT_FALSE(fs::exists(*gone.filed_path));
  EXPECT_FALSE(paths_of(gone.id).original_path);
  EXPECT_FALSE(paths_of(gone.id).filed_path);
  EXPECT_TRUE(fs::exists(*recent.original_path));
  EXPECT_EQ(paths_of(recent.id).filed_path, recent.filed_path);
  // Nothing left to do the second time.
  EXPECT_EQ(purge().value_or(99), 0u);
}

TEST_F(Purging, a_file_another_receipt_or_stored_data_still_needs_stays) {
  // The same original as a live receipt.
  StoredReceipt shared = expired(std::string(64, 'a'));
  // The file expired() wrote is no longer named by this row's path. It stays too, as the count of
  // three shows.
  shared.original_path = file("originals/geteilt.pdf", "shared");
  StoredReceipt live;
  live.invoice_number = "RE-live";
  live.original_path = shared.original_path;
  live.content_hash = shared.content_hash;
  // Content equal to a legal document sent with an invoice.
  StoredReceipt delivered = expired(std::string(64, 'd'));
  StoredReceipt invoice;
  invoice.invoice_number = "RE-inv";
  // This hash is the content hash of `delivered`; the two receipts share no path.
  invoice.invoice_json = R"({"deliveryHistory":[{"legalDocuments":[{"sha256":")" + std::string(64, 'd') + R"("}]}]})";
  // Content named by the stored invoice profile.
  StoredReceipt logo = expired(std::string(64, 'e'));
  // The profile names the .png, yet the original that expired() wrote for the same hash has to
  // stay as well.
  const std::string logo_file = synced(std::string(64, 'e'), "png");
  run("INSERT INTO settings(key, value) VALUES('invoice_profile', ?1)",
      {R"({"logoFile":")" + std::string(64, 'e') + R"(.png"})"});
  for (const auto& r : {shared, live, delivered, invoice, logo}) insert(r);

  auto removed = purge();
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 3u);  // the three filed copies
  EXPECT_TRUE(fs::exists(*shared.original_path));
  EXPECT_TRUE(fs::exists(*delivered.original_path));
  EXPECT_TRUE(fs::exists(*logo.original_path));
  EXPECT_TRUE(fs::exists(logo_file));
  for (const auto& r : {shared, delivered, logo}) {
    EXPECT_FALSE(fs::exists(*r.filed_path));
    // The expired row gives up its path even where the file itself is kept.
    EXPECT_FALSE(paths_of(r.id).original_path);
  }
  EXPECT_EQ(paths_of(live.id).original_path, live.original_path);
}

TEST_F(Purging, a_receipt_in_a_sync_conflict_keeps_every_version) {
  const std::string id = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
  auto& storage = workspace.storage();
  auto first = vault::test::record_receipt_change(storage, workspace.root(), id,
                                                  vault::test::receipt_value(id, "Alt", 10, "a.pdf"), {},
                                                  std::string("%PDF-1.7 one"));
  // Both later changes name the first event as their parent, so neither follows the other and the
  // conflict stays open.
  vault::test::record_receipt_change(storage, workspace.root(), id, vault::test::receipt_value(id, "Neu A", 11, "a.pdf"),
                                     {first.event_id});
  vault::test::record_receipt_change(storage, workspace.root(), id, vault::test::receipt_value(id, "Neu B", 12, "a.pdf"),
                                     {first.event_id});
  // Set in the row alone: a delete event would add to the journal whose conflict is tested.
  run("UPDATE receipts SET deleted_at = ?1 WHERE id = ?2", {std::string(kLongAgo), id});
  const auto before = paths_of(id);
  ASSERT_TRUE(before.original_path);
  auto removed = purge();
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 0u);
  EXPECT_TRUE(fs::exists(*before.original_path));
  EXPECT_EQ(paths_of(id).original_path, before.original_path);
}

TEST_F(Purging, a_path_outside_the_workspace_stops_the_purge) {
  testing::TempDir elsewhere;
  const fs::path outside = elsewhere.path() / "fremd.pdf";
  // The file has to exist, or its survival below would prove nothing.
  ASSERT_TRUE(storage::write_file_atomically(outside, "not ours"));
  StoredReceipt r;
  r.deleted_at = kLongAgo;
  r.original_path = outside.string();
  insert(r);
  auto removed = purge();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), i18n::translate("core-receipts.trashFileOutside"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(paths_of(r.id).original_path, outside.string());
}

TEST_F(Purging, names_without_a_dot_and_a_missing_originals_folder_are_passed_over) {
  StoredReceipt r;
  r.deleted_at = kLongAgo;
  r.content_hash = std::string(64, 'f');
  insert(r);
  auto nothing = purge();
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(*nothing, 0u);
  const std::string bare = file("originals/sync/" + std::string(64, 'f'), "no extension");
  // No row stores this path: the purge finds the file through the receipt's content hash, which is
  // its name up to the dot.
  const std::string named = synced(std::string(64, 'f'));
  auto removed = purge();
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 1u);
  EXPECT_TRUE(fs::exists(bare));
  EXPECT_FALSE(fs::exists(named));
}

TEST_F(Purging, an_unreadable_deletion_time_removes_nothing) {
  StoredReceipt gone = expired(std::string(64, 'a'));
  StoredReceipt bad;
  bad.deleted_at = "irgendwann";
  // `gone` is due by itself, yet one unreadable time in another row must hold back its files.
  for (const auto& r : {gone, bad}) insert(r);
  auto removed = purge();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), i18n::translate("core-receipts.trashTimeInvalid"));
  EXPECT_TRUE(fs::exists(*gone.original_path));
}

TEST_F(Purging, the_purge_of_the_open_workspace_moves_the_change_counter_only_when_it_removed_a_file) {
  auto& storage = workspace.storage();
  const auto start = storage.tracking().revision.load();
  ASSERT_TRUE(purge_open_workspace_trash(storage));
  EXPECT_EQ(storage.tracking().revision.load(), start);
  insert(expired(std::string(64, 'a')));
  // Read again after the insert, so that only a move made by the purge counts.
  const auto inserted = storage.tracking().revision.load();
  ASSERT_TRUE(purge_open_workspace_trash(storage));
  EXPECT_GT(storage.tracking().revision.load(), inserted);
}

}  // namespace
}  // namespace moraven::trash
