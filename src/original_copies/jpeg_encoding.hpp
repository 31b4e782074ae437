#pragma once
// An RGB picture written as a baseline JPEG by libjpeg.

#include <optional>
#include <string>

#include "original_copies/raster.hpp"

namespace moraven::original_copies {

// None when the encoder fails.
[[nodiscard]] std::optional<std::string> encode_jpeg(const RgbImage& image, int quality);

}  // namespace moraven::original_copies
