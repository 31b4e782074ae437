/*
 * Picks a decoder by signature and brings JPEG, PNG and WebP to the same result: 8-bit RGB with
 * the recorded orientation beside it. Each decoder reads the header first, checks the size against
 * the ceiling, and only then allocates pixels and decodes. PNG and WebP are decoded to RGBA and
 * flattened over white, and CMYK JPEGs are converted, both within the buffer they were decoded
 * into. The libjpeg and libpng parts are split into an inner function that may be jumped out of
 * and an outer one that owns the state and releases it.
 */
#include "original_copies/photo_decoding.hpp"

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "original_copies/exif_orientation.hpp"
#include "original_copies/jpeg_errors.hpp"

namespace moraven::original_copies {

namespace {

constexpr std::size_t kRgbaBytes = 4;

bool is_jpeg(std::string_view b) { return b.starts_with("\xFF\xD8\xFF"); }
bool is_png(std::string_view b) { return b.starts_with("\x89PNG\r\n\x1A\n"); }
bool is_webp(std::string_view b) {
  // The length test comes first because substr throws when its start lies beyond the end.
  return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP";
}

// RGBA rows laid over white into RGB, in place.
void flatten_rgba(std::vector<std::uint8_t>& pixels, std::size_t count) {
  // Working in place relies on going forwards: pixel i is written at i * 3 and read at i * 4, so a
  // write never reaches a pixel still to be read. Alpha is taken first because pixel 0 is written
  // over its own bytes.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t alpha = pixels[i * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c) pixels[i * 3 + c] = over_white(pixels[i * 4 + c], alpha);
  }
  pixels.resize(count * 3);
}

// ---- JPEG ----

int jpeg_orientation(const jpeg_decompress_struct& info) {
  // Other data can share the APP1 marker, XMP for example, so a segment counts only with the Exif
  // mark, and the first such segment decides.
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    const std::string_view data(reinterpret_cast<const char*>(marker->data), marker->data_length);
    if (marker->marker == JPEG_APP0 + 1 && data.starts_with(std::string_view("Exif\0\0", 6)))
      return exif_orientation(data);
  }
  return 1;
}

// Adobe writes CMYK inverted: full ink is 0.
void cmyk_to_rgb(std::vector<std::uint8_t>& pixels, std::size_t count) {
  // With inverted values, each colour is dimmed by the black channel: 200 with k = 128 gives 200 *
  // 128 / 255 = 100, and k = 255 leaves it unchanged.
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned k = pixels[i * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c)
      pixels[i * 3 + c] = static_cast<std::uint8_t>(pixels[i * 4 + c] * k / 255);
  }
  pixels.resize(count * 3);
}

// The state libjpeg may jump out of lives in the caller's frame.
bool read_jpeg(std::string_view bytes, jpeg_decompress_struct& info, JpegFailure& failure,
               DecodedPhoto& out) {
  info.err = jpeg_errors_into(failure);
  // Faults in the calls below come back here. The locals of this function have no destructors to
  // skip; the pixel vector belongs to the caller.
  if (setjmp(failure.jump)) return false;
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kDecodedImageCeiling;  // libjpeg's own buffers too
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  // Must come before the header is read, as libjpeg otherwise drops the segment and marker_list
  // stays empty.
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but neither of them into RGB, so four channels are requested and
  // converted at the end.
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (!fits_ceiling(info.image_width, info.image_height, cmyk ? 4 : 3)) return false;
  out.orientation = jpeg_orientation(info);
  jpeg_start_decompress(&info);
  const std::size_t width = info.output_width;
  const std::size_t height = info.output_height;
  const std::size_t channels = static_cast<std::size_t>(info.output_components);
  // The buffer and the row addresses are worked out from this count, and cmyk_to_rgb needs exactly
  // four.
  if (channels != (cmyk ? 4U : 3U)) return false;
  out.image.width = width;
  out.image.height = height;
  out.image.pixels.resize(width * height * channels);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &out.image.pixels[static_cast<std::size_t>(info.output_scanline) * width * channels];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  if (cmyk) cmyk_to_rgb(out.image.pixels, width * height);
  return true;
}

std::optional<DecodedPhoto> decode_jpeg(std::string_view bytes) {
  // Zeroed so that jpeg_destroy_decompress finds nothing to release if the fault comes before
  // libjpeg has set up its memory manager.
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  DecodedPhoto photo;
  const bool read = read_jpeg(bytes, info, failure, photo);
  jpeg_destroy_decompress(&info);
  if (!read) return std::nullopt;
  return photo;
}

// ---- PNG ----

struct PngInput {
  std::string_view bytes;
  std::size_t at = 0;
};

void png_from_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  // The position never passes the end, so the subtraction cannot wrap. png_error does not return,
  // so the copy is made only when enough bytes are left.
  if (length > input->bytes.size() - input->at) png_error(png, "truncated");
  std::memcpy(data, input->bytes.data() + input->at, length);
  input->at += length;
}
// libpng requires that an error handler does not return; this one goes to the setjmp in read_png
// without printing.
[[noreturn]] void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

bool read_png(png_structp png, png_infop info, PngInput& input, DecodedPhoto& out,
              std::vector<png_bytep>& rows) {
  // The row list is passed in and not made here, because a jump back to this line would skip its
  // destructor.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &input, png_from_memory);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);  // no limit on width or height
  png_read_info(png, info);
  const std::size_t width = png_get_image_width(png, info);
  const std::size_t height = png_get_image_height(png, info);
  // 16-bit RGBA takes 4 * 2 = 8 bytes per pixel in the file's own form, more than the 4 of the
  // result, so the larger of the two is held against the ceiling.
  const std::size_t native = png_get_channels(png, info) * (png_get_bit_depth(png, info) > 8 ? 2U : 1U);
  if (!fits_ceiling(width, height, std::max(native, kRgbaBytes))) return false;
  png_bytep exif = nullptr;
  png_uint_32 exif_length = 0;
  if (png_get_eXIf_1(png, info, &exif_length, &exif) != 0 && exif != nullptr)
    out.orientation = exif_orientation(std::string_view(reinterpret_cast<const char*>(exif), exif_length));
  // These conversions bring every PNG colour form to 8-bit RGBA: palettes, small bit depths and
  // transparency entries are expanded, 16 bits reduced, grey tripled, and an opaque alpha added
  // where there is none. They take effect in png_read_update_info, so they must be set before it.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Rows longer than this would be written past their place in the buffer.
  if (png_get_rowbytes(png, info) != width * kRgbaBytes) return false;
  out.image.width = width;
  out.image.height = height;
  out.image.pixels.resize(width * height * kRgbaBytes);
  rows.resize(height);
  // The rows point into one continuous buffer, so it must not be resized until the picture has
  // been read.
  for (std::size_t y = 0; y < height; ++y) rows[y] = &out.image.pixels[y * width * kRgbaBytes];
  png_read_image(png, rows.data());
  return true;
}

std::optional<DecodedPhoto> decode_png(std::string_view bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_quiet);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  PngInput input{bytes};
  DecodedPhoto photo;
  std::vector<png_bytep> rows;
  const bool read = info != nullptr && read_png(png, info, input, photo, rows);
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  if (!read) return std::nullopt;
  flatten_rgba(photo.image.pixels, photo.image.width * photo.image.height);
  return photo;
}

// ---- WebP ----

std::uint32_t little_endian_32(std::string_view b, std::size_t at) {
  // The caller makes sure four bytes are there. Each goes through an unsigned byte first, as a
  // signed char of 0x80 or more would spread its sign over the higher bits.
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

// The EXIF chunk of the RIFF container, walked chunk by chunk within the file.
int webp_orientation(std::string_view bytes) {
  // The first chunk follows RIFF, the four-byte size and WEBP.
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view kind = bytes.substr(at, 4);
    const std::size_t size = little_endian_32(bytes, at + 4);
    // Checked before size is used, which keeps both the substr and the step to the next chunk
    // within range.
    if (size > bytes.size() - at - 8) return 1;
    if (kind == "EXIF") return exif_orientation(bytes.substr(at + 8, size));
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return 1;
}

std::optional<DecodedPhoto> decode_webp(std::string_view bytes) {
  WebPBitstreamFeatures features{};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (features.width <= 0 || features.height <= 0 ||
      !fits_ceiling(static_cast<std::size_t>(features.width), static_cast<std::size_t>(features.height),
                    kRgbaBytes))
    return std::nullopt;
  DecodedPhoto photo;
  photo.orientation = webp_orientation(bytes);
  photo.image.width = static_cast<std::size_t>(features.width);
  photo.image.height = static_cast<std::size_t>(features.height);
  const std::size_t count = photo.image.width * photo.image.height;
  photo.image.pixels.resize(count * kRgbaBytes);
  if (WebPDecodeRGBAInto(data, bytes.size(), photo.image.pixels.data(), photo.image.pixels.size(),
                         features.width * static_cast<int>(kRgbaBytes)) == nullptr)
    return std::nullopt;
  flatten_rgba(photo.image.pixels, count);
  return photo;
}

}  // namespace

bool fits_ceiling(std::size_t width, std::size_t height, std::size_t bytes_per_pixel) {
  // An empty picture is refused, which also keeps the division below from dividing by zero.
  if (width == 0 || height == 0) return false;
  // Divides instead of multiplying, so huge sides cannot overflow: for 8192 rows of 4 bytes per
  // pixel the limit is 536870912 / 4 / 8192 = 16384 columns, and for 8193 rows it is 16382.
  return width <= kDecodedImageCeiling / bytes_per_pixel / height;
}

std::optional<DecodedPhoto> decode_photo(std::string_view bytes) {
  if (is_jpeg(bytes)) return decode_jpeg(bytes);
  if (is_png(bytes)) return decode_png(bytes);
  if (is_webp(bytes)) return decode_webp(bytes);
  return std::nullopt;
}

}  // namespace moraven::original_copies
