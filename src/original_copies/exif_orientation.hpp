#pragma once
// The orientation a photo's EXIF metadata records (tag 0x0112 of the first
// image directory), read from the TIFF structure without trusting it: every
// offset is checked against the data it points into.

#include <string_view>

namespace moraven::original_copies {

// 1 to 8; 1 (as stored) when the data records none or cannot be read. The
// data may start with the "Exif\0\0" mark of JPEG and WebP.
[[nodiscard]] int exif_orientation(std::string_view exif);

}  // namespace moraven::original_copies
