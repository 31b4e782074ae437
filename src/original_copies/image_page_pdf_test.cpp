/*
 * Runs generated JPEG, PNG and WebP pictures through the whole conversion and reads the sizes and
 * drawing commands back out of the PDF text. The decoder is also tested by itself, for its memory
 * ceiling, its colour conversion and the orientation it reports.
 */
#include "original_copies/image_page_pdf.hpp"

#include <gtest/gtest.h>

#include "invoice_import/pdf_container.hpp"
#include "original_copies/photo_decoding.hpp"
#include "original_copies/test_images.hpp"

namespace moraven::original_copies {
namespace {

using testing_support::filled;
using testing_support::jpeg_of;
using testing_support::png_of;
using testing_support::webp_of;

// The fields hold the text as it stands in the PDF, so the number formatting is tested along with
// the values.
struct Page {
  std::string width;  // of the image object
  std::string height;
  std::string content;
  std::string media_box;
};

// Gives "-" when the opening text is missing, so a comparison fails visibly; when only the closing
// text is missing, it gives the rest of the document.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  const std::size_t start = text.find(before);
  if (start == std::string::npos) return "-";
  const std::size_t from = start + before.size();
  return text.substr(from, text.find(after, from) - from);
}

Page page_of(const std::string& image) {
  const std::optional<std::string> pdf = image_page_pdf(image);
  if (!pdf) return {"none", "none", "none", "none"};
  // The reader takes it as the PDF it is.
  EXPECT_TRUE(invoice_import::parse_pdf_objects(*pdf).value_or(std::nullopt));
  EXPECT_TRUE(pdf->starts_with("%PDF-1.5\n"));
  EXPECT_NE(pdf->find("/Filter /DCTDecode"), std::string::npos);
  // The image object is written first, so the first /Width and /Height are the picture's. The
  // opening q is part of the search text, which is why the expected content starts with a space.
  return {between(*pdf, "/Width ", " "), between(*pdf, "/Height ", " "),
          between(*pdf, "stream\nq", " Q\nendstream"), between(*pdf, "/MediaBox [", "]")};
}

TEST(ImagePagePdf, a_photo_fills_a_page_whose_longer_side_is_842_points) {
  const Page photo = page_of(jpeg_of(filled(640, 480, 200, 30, 30)));
  EXPECT_EQ(photo.width, "640");
  EXPECT_EQ(photo.height, "480");
  EXPECT_EQ(photo.content, " 842 0 0 631.5 0 0 cm /Im0 Do");
  EXPECT_EQ(photo.media_box, "0 0 842 631.5");
  // The height is the longer side here: 1414 × 842 / 2000 = 595.294.
  const Page portrait =
      page_of(png_of(1414, 2000, PNG_COLOR_TYPE_RGB, 8, std::vector<std::uint8_t>(1414 * 3, 90)));
  EXPECT_EQ(portrait.width, "1414");
  EXPECT_EQ(portrait.height, "2000");
  EXPECT_EQ(portrait.media_box, "0 0 595.294 842");
  EXPECT_EQ(page_of(webp_of(filled(333, 333, 1, 2, 3))).media_box, "0 0 842 842");
}

TEST(ImagePagePdf, the_longer_side_is_scaled_to_2000_pixels_without_any_other_limit) {
  // Kept small for speed: 4000 × 3000 becomes 2000 × 1500 by the same ratio.
  const Page photo = page_of(jpeg_of(filled(4000, 30, 10, 120, 10)));
  EXPECT_EQ(photo.width, "2000");
  EXPECT_EQ(photo.height, "15");
  // One pixel over the limit: the ratio 2000 / 2001 turns the 3 rows into 2.9985, which rounds
  // back to 3.
  const Page just_over = page_of(png_of(2001, 3, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint8_t>(2001, 3)));
  EXPECT_EQ(just_over.width, "2000");
  EXPECT_EQ(just_over.height, "3");
  // The width becomes 1 × 2000 / 3000, about 0.67, and rounds to 1.
  const Page strip = page_of(png_of(1, 3000, PNG_COLOR_TYPE_GRAY, 8, {128}));
  EXPECT_EQ(strip.width, "1");
  EXPECT_EQ(strip.height, "2000");
  // A side of exactly 2000 is within the limit, so the picture keeps its size.
  const Page exact = page_of(png_of(2000, 7, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint8_t>(2000, 3)));
  EXPECT_EQ(exact.width, "2000");
  EXPECT_EQ(exact.height, "7");
}

TEST(ImagePagePdf, a_photo_recorded_as_turned_is_put_upright) {
  // Orientation 6 is a quarter turn, so the stored 640 × 480 must come out as 480 × 640, and the
  // page with it.
  const Page turned = page_of(jpeg_of(filled(640, 480, 200, 30, 30), 6));
  EXPECT_EQ(turned.width, "480");
  EXPECT_EQ(turned.height, "640");
  EXPECT_EQ(turned.media_box, "0 0 631.5 842");
  // Orientation 2 only mirrors, so the sides stay as they are.
  const Page mirrored = page_of(jpeg_of(filled(640, 480, 200, 30, 30), 2));
  EXPECT_EQ(mirrored.width, "640");
  // Turned and scaled: 30 × 4000 upright becomes 15 × 2000.
  const Page large = page_of(jpeg_of(filled(4000, 30, 10, 120, 10), 8));
  EXPECT_EQ(large.width, "15");
  EXPECT_EQ(large.height, "2000");
}

TEST(ImagePagePdf, what_cannot_be_decoded_gives_no_page) {
  EXPECT_EQ(image_page_pdf("GIF89a not supported"), std::nullopt);
  std::string broken = jpeg_of(filled(64, 64, 1, 1, 1));
  // libjpeg only warns when its data ends early and would fill in the rest; the test holds because
  // warnings are treated as faults.
  broken.resize(broken.size() / 3);
  EXPECT_EQ(image_page_pdf(broken), std::nullopt);
  EXPECT_EQ(image_page_pdf(""), std::nullopt);
  // These 16 bytes pass the WebP signature check, so it is libwebp that has to refuse them.
  EXPECT_EQ(image_page_pdf(std::string("RIFF\0\0\0\0WEBPVP8 ", 16)), std::nullopt);
}

TEST(PhotoDecoding, the_decoded_size_is_refused_above_the_ceiling_before_decoding) {
  // 16384 × 8192 pixels of RGBA are exactly 512 MiB.
  EXPECT_TRUE(fits_ceiling(16384, 8192, 4));
  EXPECT_FALSE(fits_ceiling(16384, 8193, 4));
  // One pixel more than the ceiling holds at 4 bytes each, here in a single column, since the
  // limit is on the product and not on a side.
  EXPECT_FALSE(fits_ceiling(1, kDecodedImageCeiling / 4 + 1, 4));
  EXPECT_TRUE(fits_ceiling(1, 3000, 4));
  // A header that claims 100,000 × 100,000 pixels is refused without its data.
  EXPECT_EQ(decode_photo(testing_support::png_header_only(100000, 100000)), std::nullopt);
}

TEST(PhotoDecoding, every_colour_form_becomes_rgb_over_white) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::uint8_t> pixel;
  };
  // In "half", alpha 128 leaves 127 of 255 parts to the white: 0 becomes 127, and 100 becomes
  // 12800 / 255 + 127, about 177. In "16 bit" each sample is brought to 8 bits, so 0x1234 becomes
  // 0x12.
  const std::vector<Case> cases = {
      {"transparent", png_of(2, 1, PNG_COLOR_TYPE_RGBA, 8, {10, 20, 30, 0, 10, 20, 30, 0}), {255, 255, 255}},
      {"opaque", png_of(2, 1, PNG_COLOR_TYPE_RGBA, 8, {10, 20, 30, 255, 10, 20, 30, 255}), {10, 20, 30}},
      {"half", png_of(1, 1, PNG_COLOR_TYPE_RGBA, 8, {0, 100, 255, 128}), {127, 177, 255}},
      {"grey", png_of(1, 1, PNG_COLOR_TYPE_GRAY, 8, {77}), {77, 77, 77}},
      {"grey with alpha", png_of(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0, 0}), {255, 255, 255}},
      {"16 bit",
       png_of(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x80, 0x00, 0xFF, 0xFF}),
       {0x12, 0x80, 0xFF}},
      {"webp", webp_of(filled(3, 2, 9, 8, 7)), {9, 8, 7}},
  };
  for (const Case& c : cases) {
    const std::optional<DecodedPhoto> photo = decode_photo(c.bytes);
    ASSERT_TRUE(photo) << c.what;
    // Only the first pixel is compared; every picture here is of one colour throughout.
    EXPECT_EQ(std::vector<std::uint8_t>(photo->image.pixels.begin(), photo->image.pixels.begin() + 3),
              c.pixel)
        << c.what;
    EXPECT_EQ(photo->orientation, 1) << c.what;
  }
}

TEST(PhotoDecoding, the_orientation_is_read_from_either_byte_order_and_ignored_when_odd) {
  EXPECT_EQ(decode_photo(jpeg_of(filled(8, 8, 0, 0, 0), 6))->orientation, 6);
  EXPECT_EQ(decode_photo(jpeg_of(filled(8, 8, 0, 0, 0), 9))->orientation, 1);
  EXPECT_EQ(decode_photo(jpeg_of(filled(8, 8, 0, 0, 0)))->orientation, 1);
}

}  // namespace
}  // namespace moraven::original_copies
