/*
 * Walks the first TIFF directory for the orientation entry, taking each number through a
 * bounds-checked reader that knows the byte order. Whatever cannot be read ends in 1, the picture
 * as stored.
 */
#include "original_copies/exif_orientation.hpp"

#include <cstdint>
#include <optional>

namespace moraven::original_copies {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

class TiffReader {
 public:
  TiffReader(std::string_view data, bool little) : data_(data), little_(little) {}
  std::optional<std::uint32_t> read(std::size_t at, std::size_t size) const {
    // Subtracting only after the first test keeps the sum of offset and size from wrapping.
    if (at > data_.size() || size > data_.size() - at) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // Takes the most significant byte first in either order: little-endian 06 00 is read as 00,
      // then 06, giving 6.
      const auto byte = static_cast<std::uint8_t>(data_[at + (little_ ? size - 1 - i : i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  std::string_view data_;
  bool little_;
};

}  // namespace

int exif_orientation(std::string_view exif) {
  if (exif.starts_with(std::string_view("Exif\0\0", 6))) exif.remove_prefix(6);
  bool little = false;
  if (exif.starts_with("II*")) {
    little = true;
  } else if (!exif.starts_with(std::string_view("MM\0*", 4))) {
    return 1;
  }
  const TiffReader tiff(exif, little);
  const auto directory = tiff.read(4, 4);
  if (!directory) return 1;
  const auto count = tiff.read(*directory, 2);
  if (!count) return 1;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 starts at 8
    // + 2 + 12 = 22.
    const std::size_t entry = static_cast<std::size_t>(*directory) + 2 + static_cast<std::size_t>(i) * 12;
    const auto tag = tiff.read(entry, 2);
    const auto type = tiff.read(entry + 2, 2);
    if (!tag || !type) return 1;
    if (*tag != kOrientationTag) continue;
    const auto value = tiff.read(entry + 8, 2);
    if (*type != kShortType || !value || *value < 1 || *value > 8) return 1;
    return static_cast<int>(*value);
  }
  return 1;
}

}  // namespace moraven::original_copies
