/*
 * Builds encoded pictures as byte strings, so that tests need no files on disk. An RgbImage, often
 * from filled(), goes through the JPEG or WebP encoder, while png_of drives libpng directly from
 * one row of raw samples. exif_block and png_header_only assemble their bytes by hand, which lets
 * a test choose values that an encoder would not write.
 */
#pragma once
// Small images written in memory for the tests: JPEG (with an EXIF
// orientation when asked), PNG of any colour type and bit depth, and WebP.

#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "original_copies/jpeg_encoding.hpp"
#include "original_copies/raster.hpp"

namespace moraven::original_copies::testing_support {

inline RgbImage filled(std::size_t width, std::size_t height, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b) {
  RgbImage image{width, height, {}};
  image.pixels.reserve(width * height * 3);
  for (std::size_t i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  return image;
}

// The APP1 segment of an EXIF block whose first directory records the orientation.
inline std::string exif_block(int orientation, bool little = false) {
  // The lengths are given because the literals contain zero bytes, at which a plain conversion
  // would stop. The header ends with the offset 8, so the directory follows it directly.
  std::string tiff = little ? std::string("II*\0\x08\0\0\0", 8) : std::string("MM\0*\0\0\0\x08", 8);
  const auto two = [&](unsigned v) {
    return little ? std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}
                  : std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  };
  tiff += two(1);  // one entry
  tiff += two(0x0112) + two(3) + (little ? std::string("\1\0\0\0", 4) : std::string("\0\0\0\1", 4));
  // A two-byte value sits at the front of the four-byte value field in either byte order, so the
  // padding comes after it.
  tiff += two(static_cast<unsigned>(orientation)) + std::string(2, '\0');
  tiff += std::string(4, '\0');  // no next directory
  return std::string("Exif\0\0", 6) + tiff;
}

inline std::string jpeg_of(const RgbImage& image, int orientation = 0) {
  std::string jpeg = encode_jpeg(image, 90).value();
  if (orientation == 0) return jpeg;
  const std::string exif = exif_block(orientation);
  // A JPEG segment length counts its own two bytes but not the marker: 32 bytes of EXIF give 34.
  const std::size_t length = exif.size() + 2;
  const std::string segment =
      std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + exif;
  // Offset 2 is just behind the start-of-image marker, which must stay first.
  return jpeg.insert(2, segment);
}

inline void append_png(png_structp png, png_bytep data, png_size_t length) {
  // The pointer is the string that png_of handed to png_set_write_fn.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Rows of samples as the colour type and bit depth want them (16-bit big-endian).
inline std::string png_of(std::size_t width, std::size_t height, int colour_type, int bit_depth,
                          const std::vector<std::uint8_t>& one_row_of_samples) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point with a non-zero result; the caller then
  // gets an empty string.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth,
               colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row = one_row_of_samples;
  // Every line repeats the same samples. libpng reads a full row without knowing the vector's
  // size, so it must hold width × channels × bit depth bits, rounded up to bytes: 18 for three
  // 16-bit RGB pixels.
  for (std::size_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline std::string webp_of(const RgbImage& image) {
  std::uint8_t* output = nullptr;
  // Lossless, so a decoder gives back the colours exactly. The stride is in bytes, and the encoder
  // allocates the output, which is copied before WebPFree releases it.
  const std::size_t size =
      WebPEncodeLosslessRGB(image.pixels.data(), static_cast<int>(image.width),
                            static_cast<int>(image.height), static_cast<int>(image.width * 3), &output);
  std::string out(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return out;
}

// A PNG that claims the size in its header and ends after it.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  const auto big = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string chunk = "IHDR" + big(width) + big(height) + std::string("\x08\x06\0\0\0", 5);
  // A PNG checksum covers the chunk's type and data but not its length. That length, 13, is the
  // two sizes and the five bytes after them.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
  return std::string("\x89PNG\r\n\x1A\n", 8) + big(13) + chunk + big(crc);
}

}  // namespace moraven::original_copies::testing_support
