/*
 * Turns a photo into a one-page PDF: decode, work out the upright page size, shrink, turn, encode
 * as JPEG, then write the PDF objects around it. Each step hands its result to the next, and a
 * failed decoding or encoding ends in no page.
 */
#include "original_copies/image_page_pdf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "original_copies/jpeg_encoding.hpp"
#include "original_copies/photo_decoding.hpp"
#include "original_copies/raster.hpp"

namespace moraven::original_copies {

namespace {

// The longer side brought to 2000 pixels, the shorter in proportion.
std::pair<std::size_t, std::size_t> page_pixels(std::size_t width, std::size_t height) {
  // Smaller pictures keep their size; nothing is enlarged.
  if (std::max(width, height) <= kLongestSidePixels) return {width, height};
  const double ratio = std::min(static_cast<double>(kLongestSidePixels) / static_cast<double>(width),
                                static_cast<double>(kLongestSidePixels) / static_cast<double>(height));
  const auto side = [&](std::size_t pixels) {
    // A very narrow picture would otherwise lose a side: 1 × 5000 has the ratio 0.4, and 0.4
    // rounds to 0.
    return std::max<std::size_t>(1,
                                 static_cast<std::size_t>(std::round(static_cast<double>(pixels) * ratio)));
  };
  return {side(width), side(height)};
}

// The shortest decimal that reads back as the same single-precision value.
std::string pdf_number(float value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

std::string page_document(const std::string& jpeg, std::size_t width, std::size_t height) {
  // The page takes its shape from the pixels: 640 × 480 gives 842 / 640 = 1.315625, so the page is
  // 842 by 631.5 points.
  const float scale = 842.0F / static_cast<float>(std::max(width, height));
  const std::string page_width = pdf_number(static_cast<float>(width) * scale);
  const std::string page_height = pdf_number(static_cast<float>(height) * scale);
  const std::string content = "q " + page_width + " 0 0 " + page_height + " 0 0 cm /Im0 Do Q";
  // An object's number is its position here plus one, and the references in the text (1 0 R to 5 0
  // R) are written by hand to match, so a change of order must change them and /Root too.
  const std::vector<std::string> objects = {
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
          std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
          std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 " + page_width + " " + page_height +
          "] /Contents 2 0 R /Resources << /XObject << /Im0 1 0 R >> >> >>",
      "<< /Type /Catalog /Pages 3 0 R >>"};
  std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs the byte offset at which each object starts, so it is noted
    // before the object is appended.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t table = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    // A table entry must be exactly 20 bytes: ten digits, a space, five digits, a space, n, a
    // space and the line feed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 5 0 R >>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

std::optional<std::string> image_page_pdf(std::string_view image_bytes) {
  std::optional<DecodedPhoto> photo = decode_photo(image_bytes);
  if (!photo) return std::nullopt;
  const bool swapped = swaps_sides(photo->orientation);
  const std::size_t upright_width = swapped ? photo->image.height : photo->image.width;
  const std::size_t upright_height = swapped ? photo->image.width : photo->image.height;
  const auto [width, height] = page_pixels(upright_width, upright_height);
  // Scaled before it is turned, which is the same picture at less memory.
  const int orientation = photo->orientation;
  // The target size is given in the stored picture's axes: 4000 × 30 with orientation 8 is to end
  // as 15 × 2000, so it is scaled to 2000 × 15 here and turned afterwards.
  RgbImage image = scaled(photo->image, swapped ? height : width, swapped ? width : height);
  // Frees the full-size pixels before turning and encoding need memory of their own, which is why
  // the orientation was copied out first.
  photo.reset();
  image = oriented(image, orientation);
  const std::optional<std::string> jpeg = encode_jpeg(image, kJpegQuality);
  if (!jpeg) return std::nullopt;
  return page_document(*jpeg, image.width, image.height);
}

}  // namespace moraven::original_copies
