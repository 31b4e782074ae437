#pragma once
// The PDF copy of a photographed or scanned receipt for the accounting
// package: the photo upright, at most 2000 pixels on its longer side, as a
// quality-75 JPEG that fills one page whose longer side is 842 points.

#include <optional>
#include <string>
#include <string_view>

namespace moraven::original_copies {

inline constexpr std::size_t kLongestSidePixels = 2000;
inline constexpr int kJpegQuality = 75;

// None when the image cannot be decoded or a later step fails.
[[nodiscard]] std::optional<std::string> image_page_pdf(std::string_view image_bytes);

}  // namespace moraven::original_copies
