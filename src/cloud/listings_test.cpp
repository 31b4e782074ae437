/*
 * Checks the listing computations on hand-made objects, without a workspace or network. Most cases
 * sit on a boundary: a missing checksum, an age of 599 or 600 seconds, an ETag with a colon in it.
 * Expected errors are built with the same translate calls as in the code, so the tests do not
 * depend on the wording of a message.
 */
#include "cloud/listings.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::cloud {
namespace {

// Takes the fields in reading order and puts them into the order of CloudObject, where the size
// comes last.
CloudObject object(std::string id, std::string key, std::uint64_t size, std::optional<std::string> checksum,
                   std::optional<std::string> modified = std::nullopt) {
  return {std::move(id), std::move(key), std::move(checksum), std::move(modified), size};
}

TEST(Grouping, identical_copies_keep_the_smallest_id_and_different_ones_conflict) {
  // Object z has no checksum but is alone under its key, so it is never compared. Its key j sorts
  // before k, which puts it first in kept although it was listed last.
  auto grouped = group_cloud_objects(CloudProvider::googleDrive,
                                     {object("b", "k", 3, "c"), object("a", "k", 3, "c"), object("c", "k", 3, "c"),
                                      object("z", "j", 1, std::nullopt)})
                     .value();
  ASSERT_EQ(grouped.kept.size(), 2u);
  EXPECT_EQ(grouped.kept[0].object_key, "j");
  EXPECT_EQ(grouped.kept[1].remote_id, "a");
  EXPECT_EQ(grouped.redundant.size(), 2u);
  const std::string conflict = i18n::translate("core-storage.conflictingCopies", {{"provider", "Google Drive"}, {"key", "k"}});
  // One copy without a checksum is enough for a conflict, although the sizes agree.
  EXPECT_EQ(group_cloud_objects(CloudProvider::googleDrive, {object("a", "k", 3, "c"), object("b", "k", 3, std::nullopt)})
                .error(),
            conflict);
  // Equal checksums do not outweigh different sizes, 3 and 4.
  EXPECT_EQ(group_cloud_objects(CloudProvider::googleDrive, {object("a", "k", 3, "c"), object("b", "k", 4, "c")})
                .error(),
            conflict);
}

TEST(ChangedSinceIndex, key_size_and_checksum_count_and_times_only_beside_a_checksum) {
  const std::vector<CloudObject> index = {object("1", "a", 3, "x", "t1"), object("2", "b", 3, std::nullopt, "t1")};
  // Puts one object against the two-entry index and tells whether it comes back as changed.
  auto changed = [&](CloudObject kept) { return objects_changed_since_index(index, {kept}).size() == 1; };
  EXPECT_FALSE(changed(object("1", "a", 3, "x", "t1")));
  // No time against t1 counts as different, because the equal checksums make the times matter.
  EXPECT_TRUE(changed(object("1", "a", 3, "x")));
  EXPECT_TRUE(changed(object("1", "other", 3, "x", "t1")));
  // Losing a checksum the index holds is a change.
  EXPECT_TRUE(changed(object("1", "a", 3, std::nullopt, "t1")));
  // The index has no checksum for id 2, so neither the new checksum y nor the time t2 counts.
  EXPECT_FALSE(changed(object("2", "b", 3, "y", "t2")));
  EXPECT_TRUE(changed(object("3", "c", 1, std::nullopt)));
}

TEST(WebdavSnapshot, a_cursor_is_fresh_only_with_the_same_etag_for_under_ten_minutes) {
  EXPECT_EQ(webdav_snapshot_parts("webdav-snapshot:100:W/\"a:b\"")->second, "W/\"a:b\"");
  EXPECT_FALSE(webdav_snapshot_parts("webdav-snapshot").has_value());
  const std::int64_t now = 1'000'000;
  const std::string etag = "W/\"a:b\"";
  auto cursor = [&](std::int64_t at) { return "webdav-snapshot:" + std::to_string(at) + ":" + etag; };
  // The limit is exclusive: 599 seconds is fresh and 600 is not.
  EXPECT_TRUE(is_webdav_snapshot_fresh(cursor(now - 599), etag, now));
  EXPECT_FALSE(is_webdav_snapshot_fresh(cursor(now - 600), etag, now));
  // A snapshot from an hour ahead must not pass as young; its age wraps to a huge number.
  EXPECT_FALSE(is_webdav_snapshot_fresh(cursor(now + 3600), etag, now));
  EXPECT_FALSE(is_webdav_snapshot_fresh(cursor(now), "other", now));
  EXPECT_FALSE(is_webdav_snapshot_fresh(cursor(now), std::nullopt, now));
  // A plus before the time is accepted, unlike the texts in the loop below.
  EXPECT_TRUE(is_webdav_snapshot_fresh("webdav-snapshot:+" + std::to_string(now) + ":" + etag, etag, now));
  // Each text fails in its own way: nothing to parse, a sign without digits, two signs, or digits
  // followed by other text.
  for (const char* time : {"", "+", "-", "+-5", "1x"})
    EXPECT_FALSE(is_webdav_snapshot_fresh(std::string("webdav-snapshot:") + time + ":" + etag, etag, now)) << time;
  EXPECT_EQ(webdav_snapshot_cursor(std::nullopt), "webdav-snapshot");
}

TEST(WebdavChanges, removals_come_first_then_what_is_new_or_different) {
  const std::vector<CloudObject> index = {object("a", "a", 1, "e1"), object("b", "b", 1, "e1"),
                                          object("c", "c", 1, std::nullopt)};
  // Against the index, a is the same, b is missing, c has gained a checksum and d is new. That
  // makes three changes, and a is not among them.
  const auto changes = webdav_listing_changes(index, {object("a", "a", 1, "e1"), object("c", "c", 1, "e2"),
                                                      object("d", "d", 2, "e1")});
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0], (CloudObjectChange{"b", std::nullopt}));
  EXPECT_EQ(changes[1].remote_id, "c");
  EXPECT_EQ(changes[2].remote_id, "d");
  EXPECT_TRUE(webdav_listing_changes(index, index).empty());
}

TEST(RemoteState, a_second_identical_copy_is_redundant_and_a_removal_is_recorded) {
  const std::vector<CloudObject> index = {object("a", "k", 3, "c"), object("x", "gone", 1, "c")};
  // The new copy b shares key k with a, which only the index knows. The smaller id a is kept, so b
  // is redundant, nothing is downloaded, and both b and the removal of x are left to record.
  const auto state = remote_state_after_changes(CloudProvider::googleDrive, index,
                                                {{"b", object("b", "k", 3, "c")}, {"x", std::nullopt}})
                         .value();
  EXPECT_TRUE(state.to_download.empty());
  ASSERT_EQ(state.redundant.size(), 1u);
  EXPECT_EQ(state.redundant[0].remote_id, "b");
  ASSERT_EQ(state.to_record.size(), 2u);
  EXPECT_EQ(state.to_record[1], (CloudObjectChange{"x", std::nullopt}));
}

TEST(DownloadBatches, objects_map_to_vault_paths_and_a_foreign_name_stops_the_plan) {
  const auto batches =
      plan_object_batches(CloudProvider::webdav, {object("xv1_dmF1bHQuanNvbg", "xv1_dmF1bHQuanNvbg", 10, "e")})
          .value();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0][0].vault_path, "vault.json");
  // One foreign name fails the whole plan instead of being left out of it.
  EXPECT_EQ(plan_object_batches(CloudProvider::webdav, {object("n", "notes.txt", 1, "e")}).error(),
            i18n::translate("core-storage.cloudForeignFile", {{"file", "notes.txt"}}));
}

}  // namespace
}  // namespace moraven::cloud
