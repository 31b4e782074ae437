/*
 * Feeds an RGB picture row by row to libjpeg, which writes into a memory buffer that it allocates
 * itself. The work is split in two because a libjpeg fault jumps out of the inner function: the
 * library state, buffer and size live in the outer one, which copies the result and cleans up.
 */
#include "original_copies/jpeg_encoding.hpp"

#include <cstdlib>

#include "original_copies/jpeg_errors.hpp"

namespace moraven::original_copies {

namespace {

bool write_jpeg(const RgbImage& image, int quality, jpeg_compress_struct& info, JpegFailure& failure,
                unsigned char*& buffer, unsigned long& size) {
  info.err = jpeg_errors_into(failure);
  // A fault in the calls below lands here a second time with a nonzero value. Keep objects with
  // destructors out of this function, since the jump would skip them.
  if (setjmp(failure.jump)) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);  // baseline tables
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row =
        const_cast<JSAMPLE*>(&image.pixels[static_cast<std::size_t>(info.next_scanline) * image.width * 3]);
    // Advances next_scanline, which ends the loop.
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

std::optional<std::string> encode_jpeg(const RgbImage& image, int quality) {
  jpeg_compress_struct info{};
  JpegFailure failure{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool written = write_jpeg(image, quality, info, failure, buffer, size);
  jpeg_destroy_compress(&info);
  std::optional<std::string> out;
  if (written && buffer != nullptr) out.emplace(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace moraven::original_copies
