#pragma once
// A photographed or scanned receipt decoded from JPEG, PNG or WebP, which are
// told apart by their signature bytes, into 8-bit RGB laid over white. The
// size of the decoded picture is worked out from the header and refused above
// the memory ceiling before any pixel is decoded; width and height alone are
// not limited.

#include <cstddef>
#include <optional>
#include <string_view>

#include "original_copies/raster.hpp"

namespace moraven::original_copies {

inline constexpr std::size_t kDecodedImageCeiling = 536'870'912;

struct DecodedPhoto {
  RgbImage image;       // as stored, not yet turned upright
  int orientation = 1;  // EXIF orientation, 1 to 8
};

// None for another format, a damaged file or one over the ceiling.
[[nodiscard]] std::optional<DecodedPhoto> decode_photo(std::string_view bytes);

// Whether a picture of that size and bytes per pixel fits under the ceiling.
[[nodiscard]] bool fits_ceiling(std::size_t width, std::size_t height, std::size_t bytes_per_pixel);

}  // namespace moraven::original_copies
