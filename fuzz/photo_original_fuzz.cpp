// Feeds arbitrary bytes to the decoding of a photographed receipt (JPEG, PNG
// or WebP, within the memory ceiling, with its EXIF orientation) and the
// decoded picture to the steps that put it onto a page. Nothing may crash;
// a decoded picture has as many pixels as its sides say and an orientation
// from 1 to 8.

#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_support.hpp"
#include "original_copies/exif_orientation.hpp"
#include "original_copies/photo_decoding.hpp"
#include "original_copies/raster.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moraven::original_copies;
  const std::string_view bytes = moraven::fuzz::text_of(data, size);
  const int tagged = exif_orientation(bytes);
  if (tagged < 1 || tagged > 8) std::abort();
  const std::optional<DecodedPhoto> photo = decode_photo(bytes);
  if (!photo) return 0;
  const RgbImage& image = photo->image;
  if (photo->orientation < 1 || photo->orientation > 8) std::abort();
  if (image.width == 0 || image.height == 0 || image.pixels.size() != image.width * image.height * 3)
    std::abort();
  // Small sides keep each run quick; the steps are the same at any size.
  const RgbImage small = scaled(image, std::min<std::size_t>(image.width, 48),
                                std::min<std::size_t>(image.height, 48));
  const RgbImage upright = oriented(small, photo->orientation);
  if (upright.pixels.size() != small.pixels.size()) std::abort();
  return 0;
}
