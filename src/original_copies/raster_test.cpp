/*
 * Checks the picture operations on images small enough to work out by hand, and the reading of an
 * orientation from EXIF bytes. Numbered pixels show where each one lands after a turn, while flat
 * and half-black pictures show what scaling does to colours. The EXIF cases use blocks from
 * exif_block, whole, cut short or holding a value outside 1 to 8.
 */
#include "original_copies/raster.hpp"

#include <gtest/gtest.h>

#include "original_copies/exif_orientation.hpp"
#include "original_copies/test_images.hpp"

namespace moraven::original_copies {
namespace {

// A 3 × 2 picture whose pixels are numbered 1 to 6 row by row.
RgbImage numbered() {
  RgbImage image{3, 2, {}};
  // All three channels carry the number, so numbers() can tell a pixel by its first byte alone.
  for (std::uint8_t n = 1; n <= 6; ++n) image.pixels.insert(image.pixels.end(), {n, n, n});
  return image;
}

std::vector<int> numbers(const RgbImage& image) {
  std::vector<int> out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) out.push_back(image.pixels[i]);
  return out;
}

TEST(Raster, each_orientation_turns_or_mirrors_the_picture_upright) {
  // 1 2 3
  // 4 5 6
  struct Case {
    int orientation;
    std::size_t width;
    std::vector<int> pixels;
  };
  // Orientation 6 is a quarter turn clockwise: the first column, 1 above 4, becomes the top row 4
  // 1, and the width falls from 3 to 2.
  for (const Case& c :
       {Case{1, 3, {1, 2, 3, 4, 5, 6}}, Case{2, 3, {3, 2, 1, 6, 5, 4}}, Case{3, 3, {6, 5, 4, 3, 2, 1}},
        Case{4, 3, {4, 5, 6, 1, 2, 3}}, Case{5, 2, {1, 4, 2, 5, 3, 6}}, Case{6, 2, {4, 1, 5, 2, 6, 3}},
        Case{7, 2, {6, 3, 5, 2, 4, 1}}, Case{8, 2, {3, 6, 2, 5, 1, 4}}}) {
    const RgbImage turned = oriented(numbered(), c.orientation);
    EXPECT_EQ(turned.width, c.width) << c.orientation;
    EXPECT_EQ(numbers(turned), c.pixels) << c.orientation;
  }
}

TEST(Raster, scaling_keeps_a_flat_colour_and_averages_neighbours) {
  const RgbImage flat = scaled(testing_support::filled(40, 30, 90, 180, 45), 4, 3);
  EXPECT_EQ(flat.width, 4U);
  EXPECT_EQ(flat.height, 3U);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 3)
    EXPECT_EQ((std::vector<int>{flat.pixels[i], flat.pixels[i + 1], flat.pixels[i + 2]}),
              (std::vector<int>{90, 180, 45}));
  // Black and white halves meet in grey.
  RgbImage halves = testing_support::filled(4, 1, 0, 0, 0);
  std::fill(halves.pixels.begin() + 6, halves.pixels.end(), 255);
  const RgbImage two = scaled(halves, 2, 1);
  EXPECT_LT(two.pixels[0], 128);
  EXPECT_GT(two.pixels[3], 128);
  // The mean of 0, 0, 255 and 255 is 127.5, so 128 pins rounding up instead of truncation.
  EXPECT_EQ(scaled(halves, 1, 1).pixels[0], 128);
}

TEST(Raster, a_colour_over_white_follows_its_alpha) {
  EXPECT_EQ(over_white(0, 0), 255);
  EXPECT_EQ(over_white(17, 255), 17);
  EXPECT_EQ(over_white(0, 128), 127);
}

TEST(ExifOrientation, the_tag_is_read_within_its_data) {
  EXPECT_EQ(exif_orientation(testing_support::exif_block(6)), 6);
  EXPECT_EQ(exif_orientation(testing_support::exif_block(3, true)), 3);
  EXPECT_EQ(exif_orientation(testing_support::exif_block(0)), 1);
  std::string cut = testing_support::exif_block(8);
  // Of the block's 32 bytes the last 10 go: the next-directory offset, the value and half of the
  // entry's count.
  EXPECT_EQ(exif_orientation(cut.substr(0, cut.size() - 10)), 1);
  EXPECT_EQ(exif_orientation("MM\0*\xFF\xFF\xFF\xFF"), 1);
  EXPECT_EQ(exif_orientation(""), 1);
}

}  // namespace
}  // namespace moraven::original_copies
