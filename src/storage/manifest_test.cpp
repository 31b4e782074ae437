/*
 * Checks reading a manifest from JSON and writing it back without the unknown keys.
 */
#include "storage/manifest.hpp"

#include <gtest/gtest.h>

namespace moraven::storage {
namespace {

TEST(Manifest, reads_its_three_fields_and_skips_unknown_keys) {
  auto manifest = records::read_json<Manifest>(
      R"({"product":"Moraven","extra":{"x":[1]},"formatVersion":3,"createdAt":"2025-03-14T09:15:00Z"})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(*manifest, (Manifest{"Moraven", 3, "2025-03-14T09:15:00Z"}));
  EXPECT_EQ(records::write_json(*manifest),
            R"({"product":"Moraven","formatVersion":3,"createdAt":"2025-03-14T09:15:00Z"})");
  // An array is accepted too, its values taken in field order.
  EXPECT_TRUE(records::read_json<Manifest>(R"(["Moraven",2,"t"])"));
  // A missing field fails, and so does 256, as formatVersion holds at most 255.
  EXPECT_FALSE(records::read_json<Manifest>(R"({"product":"Moraven","formatVersion":2})"));
  EXPECT_FALSE(records::read_json<Manifest>(R"({"product":"Moraven","formatVersion":256,"createdAt":"t"})"));
}

}  // namespace
}  // namespace moraven::storage
