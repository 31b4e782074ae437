/*
 * Turns and scales RGB pictures held as rows of three bytes per pixel. Scaling works out
 * triangle-filter weights for each output column and row, then applies them in two passes, across
 * and down, which takes far fewer steps than weighing a whole block of pixels for each output
 * pixel. Turning copies pixels unchanged and only works out which stored pixel each output
 * position takes.
 */
#include "original_copies/raster.hpp"

#include <algorithm>
#include <cmath>

namespace moraven::original_copies {

namespace {

// The weights of a triangle filter for one output position along an axis.
struct Taps {
  // The source position that weights[0] applies to; the other weights follow on from it without
  // gaps.
  std::size_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> triangle_taps(std::size_t from, std::size_t to) {
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  // When shrinking, the triangle widens with the scale so that the pixels between output positions
  // count too; when enlarging it stays one pixel wide on each side.
  const double support = std::max(1.0, scale);
  std::vector<Taps> taps(to);
  for (std::size_t i = 0; i < to; ++i) {
    // Positions are pixel centres. For 4 pixels to 2 the scale is 2, so output 0 is centred at
    // 1.0, and source pixels 0, 1 and 2 weigh 0.75, 0.75 and 0.25.
    const double centre = (static_cast<double>(i) + 0.5) * scale;
    const auto left = static_cast<std::ptrdiff_t>(std::floor(centre - support));
    const auto right = static_cast<std::ptrdiff_t>(std::ceil(centre + support));
    const std::size_t first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(left, 0));
    const std::size_t last =
        static_cast<std::size_t>(std::min<std::ptrdiff_t>(right, static_cast<std::ptrdiff_t>(from)));
    double sum = 0;
    std::vector<float> weights;
    for (std::size_t j = first; j < last; ++j) {
      const double w = std::max(0.0, 1.0 - std::fabs((static_cast<double>(j) + 0.5 - centre) / support));
      weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {  // cannot happen with a support of at least one pixel; keep the nearest
      taps[i] = {std::min(static_cast<std::size_t>(centre), from - 1), {1.0F}};
      continue;
    }
    // Brings the sum to 1 so that brightness is kept, also at the borders where part of the
    // triangle is cut off: the weights above become 3/7, 3/7 and 1/7.
    for (float& w : weights) w = static_cast<float>(w / sum);
    taps[i] = {first, std::move(weights)};
  }
  return taps;
}

std::uint8_t to_byte(float value) {
  // Rounding before the clamp keeps float error at either end from wrapping around in the byte.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

RgbImage oriented(const RgbImage& image, int orientation) {
  // Orientation 1, and any value outside the range, gives an unchanged copy.
  if (orientation < 2 || orientation > 8) return image;
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  RgbImage out;
  out.width = swaps_sides(orientation) ? h : w;
  out.height = swaps_sides(orientation) ? w : h;
  out.pixels.resize(out.width * out.height * 3);
  // The stored picture is read across or down, each way forwards or backwards.
  const bool swap = swaps_sides(orientation);
  // Orientation 6 swaps the axes and reads down backwards: output (0, 0) takes column 0 of the
  // last stored row, so the lower left corner moves to the upper left, a quarter turn clockwise.
  const bool backwards_across = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
  const bool backwards_down = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
  for (std::size_t y = 0; y < out.height; ++y) {
    for (std::size_t x = 0; x < out.width; ++x) {
      const std::size_t across = swap ? y : x;
      const std::size_t down = swap ? x : y;
      const std::size_t sx = backwards_across ? w - 1 - across : across;
      const std::size_t sy = backwards_down ? h - 1 - down : down;
      std::copy_n(&image.pixels[(sy * w + sx) * 3], 3, &out.pixels[(y * out.width + x) * 3]);
    }
  }
  return out;
}

RgbImage scaled(const RgbImage& image, std::size_t width, std::size_t height) {
  if (width == image.width && height == image.height) return image;
  // Across first, into a picture of the new width and the old height.
  const std::vector<Taps> across = triangle_taps(image.width, width);
  // Each pass rounds to bytes. For 4000 × 30 to 2000 × 15 this holds 2000 × 30 pixels.
  std::vector<std::uint8_t> between(width * image.height * 3);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.pixels[y * image.width * 3];
    for (std::size_t x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      const Taps& taps = across[x];
      for (std::size_t k = 0; k < taps.weights.size(); ++k)
        for (int c = 0; c < 3; ++c)
          sum[c] += taps.weights[k] * static_cast<float>(row[(taps.first + k) * 3 + c]);
      for (int c = 0; c < 3; ++c) between[(y * width + x) * 3 + c] = to_byte(sum[c]);
    }
  }
  const std::vector<Taps> down = triangle_taps(image.height, height);
  RgbImage out{width, height, std::vector<std::uint8_t>(width * height * 3)};
  for (std::size_t y = 0; y < height; ++y) {
    // One set of weights serves the whole output row; the source pixels now lie a full row of the
    // new width apart.
    const Taps& taps = down[y];
    for (std::size_t x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      for (std::size_t k = 0; k < taps.weights.size(); ++k)
        for (int c = 0; c < 3; ++c)
          sum[c] += taps.weights[k] * static_cast<float>(between[((taps.first + k) * width + x) * 3 + c]);
      for (int c = 0; c < 3; ++c) out.pixels[(y * width + x) * 3 + c] = to_byte(sum[c]);
    }
  }
  return out;
}

}  // namespace moraven::original_copies
