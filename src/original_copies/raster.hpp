#pragma once
// An 8-bit RGB picture in memory, rows top to bottom, and what is done to a
// decoded photo before it goes onto a page: turned upright as its metadata
// says, and scaled down with a triangle filter.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moraven::original_copies {

struct RgbImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 3
};

// EXIF orientation 1 to 8 (1: as stored); any other value leaves the image.
[[nodiscard]] RgbImage oriented(const RgbImage& image, int orientation);
// Whether the orientation swaps width and height.
[[nodiscard]] bool swaps_sides(int orientation);

[[nodiscard]] RgbImage scaled(const RgbImage& image, std::size_t width, std::size_t height);

// A colour over white: alpha 0 gives white, 255 the colour unchanged.
[[nodiscard]] constexpr std::uint8_t over_white(std::uint8_t colour, std::uint8_t alpha) {
  return static_cast<std::uint8_t>(((255 - alpha) * 255 + colour * alpha) / 255);
}

}  // namespace moraven::original_copies
