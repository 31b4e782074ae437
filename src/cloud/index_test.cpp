/*
 * Checks the provider index functions against the storage of a temporary workspace, so the
 * statements run on real tables. Each test writes through one function and reads back with
 * load_provider_index, which shows both the objects and the cursor. Provider names are plain text
 * here, and rows of different providers must not affect each other.
 */
#include "cloud/index.hpp"

#include <gtest/gtest.h>

#include "testing/temp_workspace.hpp"

namespace moraven::cloud {
namespace {

CloudObject object(std::string id, std::string key) { return {std::move(id), std::move(key), "c", std::nullopt, 7}; }

// GoogleTest builds a new fixture for each test, so no test sees the rows of another.
class CloudIndexTables : public ::testing::Test {
 protected:
  testing::TempWorkspace workspace;
  storage::Storage& storage() { return workspace.storage(); }
};

TEST_F(CloudIndexTables, an_empty_provider_has_no_cursor_and_objects_come_in_key_order) {
  auto empty = load_provider_index(storage(), "webdav").value();
  EXPECT_FALSE(empty.cursor.has_value());
  EXPECT_TRUE(empty.objects.empty());
  // The objects go in as b, a and must come back as a, b.
  ASSERT_TRUE(replace_provider_listing(storage(), "webdav", {object("2", "b"), object("1", "a")}, "c1"));
  auto index = load_provider_index(storage(), "webdav").value();
  EXPECT_EQ(index.cursor, "c1");
  ASSERT_EQ(index.objects.size(), 2u);
  EXPECT_EQ(index.objects[0].object_key, "a");
  // An empty listing is a valid replacement: it clears the provider's objects.
  ASSERT_TRUE(replace_provider_listing(storage(), "webdav", {}, "c2"));
  EXPECT_TRUE(load_provider_index(storage(), "webdav").value().objects.empty());
}

TEST_F(CloudIndexTables, a_renamed_object_moves_to_its_new_key_in_a_change_set_and_in_a_download_batch) {
  ASSERT_TRUE(replace_provider_listing(storage(), "googleDrive", {object("id1", "old")}, "c1"));
  // The index holds id1 under the key old, so the size of 1 below proves that the old row is gone.
  // Removing the unknown id nope must not fail the change set.
  ASSERT_TRUE(store_provider_listing(storage(), "googleDrive", {{"id1", object("id1", "new")}, {"nope", std::nullopt}},
                                     "c2"));
  auto index = load_provider_index(storage(), "googleDrive").value();
  ASSERT_EQ(index.objects.size(), 1u);
  EXPECT_EQ(index.objects[0].object_key, "new");
  EXPECT_EQ(index.cursor, "c2");
  // A batch of downloaded objects meets the same rename.
  ASSERT_TRUE(store_provider_objects(storage(), "googleDrive", {object("id1", "third")}));
  index = load_provider_index(storage(), "googleDrive").value();
  ASSERT_EQ(index.objects.size(), 1u);
  EXPECT_EQ(index.objects[0].object_key, "third");
}

TEST_F(CloudIndexTables, resetting_a_cursor_creates_nothing_and_forgetting_touches_one_provider) {
  // The call succeeds although webdav has no index yet, and the next line expects that no cursor
  // was created by it.
  ASSERT_TRUE(save_provider_cursor(storage(), "webdav", "webdav-snapshot"));
  EXPECT_FALSE(load_provider_index(storage(), "webdav").value().cursor.has_value());
  ASSERT_TRUE(replace_provider_listing(storage(), "webdav", {object("1", "a")}, "c1"));
  // Same id and key under a second provider, so only the provider name tells the two rows apart
  // when webdav is forgotten.
  ASSERT_TRUE(replace_provider_listing(storage(), "directory-vault", {object("1", "a")}, "/x"));
  ASSERT_TRUE(save_provider_cursor(storage(), "webdav", "webdav-snapshot"));
  EXPECT_EQ(load_provider_index(storage(), "webdav").value().cursor, "webdav-snapshot");
  ASSERT_TRUE(forget_provider_index(storage(), "webdav"));
  EXPECT_FALSE(load_provider_index(storage(), "webdav").value().cursor.has_value());
  EXPECT_EQ(load_provider_index(storage(), "directory-vault").value().objects.size(), 1u);
}

}  // namespace
}  // namespace moraven::cloud
