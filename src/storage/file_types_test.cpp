/*
 * Pins down how names, declared MIME types and leading bytes are matched to the file types, mostly
 * through tables of cases that run in one loop. Each test calls the pure functions directly, so
 * there is no fixture, no file on disk and no order between tests. The looped checks print their
 * input on failure, because the line number alone would not tell which case broke.
 */
#include "storage/file_types.hpp"

#include <gtest/gtest.h>

#include <string>

namespace moraven::storage {
namespace {

// The lookup by file name folds case, whereas is_supported_extension does not, so "scan.JPG" has a
// type but "PDF" is not a supported extension.
TEST(ReceiptFileTypes, extensions_map_to_their_mime_types_ignoring_case_only_there) {
  EXPECT_EQ(mime_type_of_extension("scan.JPG"), "image/jpeg");
  EXPECT_EQ(mime_type_of_extension("rechnung.PDF"), "application/pdf");
  EXPECT_EQ(mime_type_of_extension("a.b.xml"), "application/xml");
  EXPECT_EQ(mime_type_of_extension("mail.eml"), "message/rfc822");
  EXPECT_EQ(mime_type_of_extension("photo.jpeg"), "image/jpeg");
  EXPECT_EQ(mime_type_of_extension("README"), std::nullopt);
  EXPECT_EQ(mime_type_of_extension(".pdf"), std::nullopt);  // a hidden name has no extension
  EXPECT_EQ(mime_type_of_extension("notes.txt"), std::nullopt);
  // The byte 0xFF never occurs in UTF-8, so this name is refused before the table is searched.
  EXPECT_EQ(mime_type_of_extension("bad.\xff"), std::nullopt);
  EXPECT_TRUE(is_supported_extension("pdf"));
  EXPECT_FALSE(is_supported_extension("PDF"));
  EXPECT_FALSE(is_supported_extension("zip"));
  EXPECT_EQ(extension_of_mime_type("image/jpeg"), "jpg");
}

// Covers the three ways to fit: the table's own type, any image type for a picture name, and
// text/xml for XML. The declared type is compared with case, so "application/PDF" fails.
TEST(ReceiptFileTypes, declared_mime_types_fit_by_the_table_images_and_text_xml) {
  struct Case {
    std::string name, mime;
    bool fits;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"scan.JPG", "image/png", true},
           {"scan.webp", "image/jpeg", true},
           {"rechnung.xml", "text/xml", true},
           {"rechnung.xml", "application/xml", true},
           {"rechnung.xml", "text/plain", false},
           {"rechnung.pdf", "application/PDF", false},
           {"rechnung.pdf", "image/png", false},
           {"photo.png", "application/pdf", false},
           {"mail.eml", "message/rfc822", true},
           {"README", "application/pdf", false},
       })
    EXPECT_EQ(mime_matches_extension(c.name, c.mime), c.fits) << c.name << " " << c.mime;
  EXPECT_TRUE(xml_mime_matches("rechnung.XML", "text/xml"));
  EXPECT_FALSE(xml_mime_matches("rechnung.pdf", "application/pdf"));
}

// A picture extension accepts the signature of another picture format, hence the PNG bytes under
// "jpg". The WebP case passes its length of 12 explicitly, since the zero bytes would otherwise
// end the string after "RIFF".
TEST(ReceiptFileTypes, leading_bytes_must_fit_the_extension) {
  struct Case {
    std::string extension, bytes;
    bool fits;
  };
  const std::string png = "\x89PNG\r\n\x1a\n";
  for (const Case& c : std::initializer_list<Case>{
           {"pdf", "%PDF-1.7", true},
           {"pdf", "%PDF", false},
           {"pdf", "PDF-1.7", false},
           {"jpg", png, true},
           {"png", "\xFF\xD8\xFF", true},
           {"jpeg", std::string("RIFF\0\0\0\0WEBP", 12), true},
           {"webp", "RIFF1234WEBX", false},
           {"png", "\xFF\xD8", false},
           {"xml", "\xEF\xBB\xBF\r\n\r\n<?xml version=\"1.0\"?><a/>", true},
           {"xml", "  \t<a/>", true},
           {"xml", "a<b/>", false},
           {"xml", "\xEF\xBB\xBF  ", false},
           {"xml", "", false},
           {"xml", "\x01<a/>", false},
           {"eml", "From: Anna <anna@example.org>\r\n", true},
           {"eml", "From someone Mon Jan  1\n", true},
           {"eml", " From: anna@example.org\n", false},
           {"eml", "no colon here\nX: y\n", false},
           {"eml", "\nFrom: a\n", false},
           {"eml", ":value\n", false},
           {"eml", "", false},
           {"txt", "anything", false},
       })
    EXPECT_EQ(content_matches_file_type(c.extension, c.bytes), c.fits) << c.extension << " " << c.bytes;
}

// "bin" stands in for no dot, a leading dot only, and an extension that is not UTF-8; an extension
// outside the table, such as "tar", is kept.
TEST(ReceiptFileTypes, stored_extensions_are_lower_case_or_bin) {
  EXPECT_EQ(stored_extension("Scan.JPG"), "jpg");
  EXPECT_EQ(stored_extension("README"), "bin");
  EXPECT_EQ(stored_extension(".hidden"), "bin");
  EXPECT_EQ(stored_extension("x.\xff"), "bin");
  EXPECT_EQ(stored_extension("a.Tar"), "tar");
}

TEST(ReceiptFileTypes, only_pdf_and_pictures_are_usual_documents) {
  for (const char* usual : {"Scan.PDF", "a.png", "b.JPG", "c.jpeg", "d.webp", "originale/r1/x.pdf"})
    EXPECT_FALSE(is_unusual_document_extension(usual)) << usual;
  // In "a.pdf.zip" the last dot decides, so the inner "pdf" does not count.
  for (const char* unusual : {"mail.eml", "invoice.xml", "README", ".pdf", "x.\xff", "a.pdf.zip"})
    EXPECT_TRUE(is_unusual_document_extension(unusual)) << unusual;
}

}  // namespace
}  // namespace moraven::storage
