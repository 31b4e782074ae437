/*
 * Tests the limits of subject, body, PDF, HTML and logo, mostly by pairing the largest accepted
 * input with one that is a single unit larger. Errors are compared with the translated text, so
 * each test also shows which rule refused the input. The last tests build complete messages and
 * read them back to check the order and content of the MIME parts.
 */
#include "mail_message/checks.hpp"

#include <gtest/gtest.h>

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"
#include "mail_message/test_support.hpp"

namespace moraven::mail_message {
namespace {

// Maps success to an empty text, so accepted and refused inputs can be compared in the same way.
std::string text_of(const Status& status) { return status ? "" : status.error(); }

TEST(MailChecks, SubjectsAreNonEmptyAtMost300CharactersAndWithoutControlCharacters) {
  const std::string refused = i18n::translate("core-mail.subjectInvalid");
  EXPECT_EQ(text_of(check_subject_and_body(std::string(300, 's'), "b")), "");
  EXPECT_EQ(text_of(check_subject_and_body(std::string(301, 's'), "b")), refused);
  EXPECT_EQ(text_of(check_subject_and_body("   ", "b")), refused);
  // A line break or tab inside the subject is refused, although trimming would leave the text
  // non-empty.
  EXPECT_EQ(text_of(check_subject_and_body("a\nb", "b")), refused);
  EXPECT_EQ(text_of(check_subject_and_body("a\tb", "b")), refused);
  EXPECT_EQ(text_of(check_subject_and_body("", "")), refused);  // the subject is tested first
}

TEST(MailChecks, BodiesAreNonEmptyAndAtMost100000Characters) {
  const std::string refused = i18n::translate("core-mail.bodyInvalid");
  EXPECT_EQ(text_of(check_subject_and_body("s", std::string(100'000, 'b'))), "");
  EXPECT_EQ(text_of(check_subject_and_body("s", std::string(100'001, 'b'))), refused);
  // The body consists of white space alone, and that is what refuses it; line breaks and tabs
  // within a real text are allowed.
  EXPECT_EQ(text_of(check_subject_and_body("s", " \n\t ")), refused);
}

TEST(MailChecks, PdfAttachmentsHave5BytesTo20MiBAndThePdfSignature) {
  const std::string refused = i18n::translate("core-mail.legalPdfInvalid");
  EXPECT_EQ(text_of(check_pdf_attachment("%PDF-", "core-mail.legalPdfInvalid")), "");
  // Four bytes are below the minimum. The next case is long enough but lacks the "-" of the
  // signature.
  EXPECT_EQ(text_of(check_pdf_attachment("%PDF", "core-mail.legalPdfInvalid")), refused);
  EXPECT_EQ(text_of(check_pdf_attachment("%PDF1.7", "core-mail.legalPdfInvalid")), refused);
  // The five signature bytes count towards the size, so this is exactly the maximum, and one more
  // byte tips it over.
  std::string largest = "%PDF-" + std::string(kMaxPdfBytes - 5, 'x');
  EXPECT_EQ(text_of(check_pdf_attachment(largest, "core-mail.legalPdfInvalid")), "");
  largest += 'x';
  EXPECT_EQ(text_of(check_pdf_attachment(largest, "core-mail.legalPdfInvalid")), refused);
}

// The bytes are not a real image. That is enough, because the logo check looks at the prefix, the
// base64 form and the decoded size, not at the picture.
std::string png_data_url(std::size_t bytes) {
  std::vector<std::uint8_t> image(bytes, 0x89);
  return "data:image/png;base64," + app::encode_base64(image);
}

TEST(MailChecks, TheHtmlVersionMayHave400000Bytes) {
  const auto text = text_part("plain", "Hallo");
  EXPECT_TRUE(build_html_alternative(text, std::string(400'000, 'h'), std::nullopt));
  // The error must be the one for size, which is tested before any logo.
  const auto over = build_html_alternative(text, std::string(400'001, 'h'), std::nullopt);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), i18n::translate("core-mail.htmlTooLarge"));
}

TEST(MailChecks, LogosArePngOrJpegDataUrlsOfAtMost512KiB) {
  const auto text = text_part("plain", "Hallo");
  const std::string refused = i18n::translate("core-mail.logoInvalid");
  EXPECT_TRUE(build_html_alternative(text, "<p>x</p>", png_data_url(kMaxLogoBytes)));
  EXPECT_TRUE(build_html_alternative(text, "<p>x</p>", "data:image/jpeg;base64,/9j/"));
  // In turn: one byte too many, a type that is neither PNG nor JPEG, a prefix in capitals, base64
  // whose length is not a multiple of four, and padding in the middle.
  for (const std::string& logo : {png_data_url(kMaxLogoBytes + 1), std::string("data:image/gif;base64,R0lG"),
                                  std::string("DATA:IMAGE/PNG;BASE64,iVBO"), std::string("data:image/png;base64,iVB"),
                                  std::string("data:image/png;base64,iV=O")}) {
    const auto body = build_html_alternative(text, "<p>x</p>", logo);
    ASSERT_FALSE(body) << logo.substr(0, 40);
    EXPECT_EQ(body.error(), refused);
  }
}

TEST(MailChecks, AnHtmlBodyWithALogoIsAlternativeOfTextAndRelatedHtmlWithTheInlineLogo) {
  auto draft = *build_mail_envelope({.name = "", .address = "a@example.com"}, "b@example.com", "Betreff");
  draft.body = *mail_body("Hallo", "<img src=\"cid:logo\">", png_data_url(4));
  // Parts are listed with each container before its children, so the logo nested in
  // multipart/related is the fifth entry, index 4.
  const auto read = testing::read_mail(build_message(draft)->bytes);
  EXPECT_EQ(testing::part_types(read), (std::vector<std::string>{"multipart/alternative", "text/plain",
                                                                 "multipart/related", "text/html", "image/png"}));
  EXPECT_EQ(read.parts[4].contentId, "logo");
  EXPECT_EQ(read.parts[4].disposition, "inline");
  EXPECT_EQ(read.parts[4].content, std::string(4, '\x89'));
}

TEST(MailChecks, ALogoWithoutHtmlIsIgnored) {
  // With HTML this GIF would be refused; without it the call succeeds and the message has only its
  // text part.
  const auto body = mail_body("Hallo", std::nullopt, std::string("data:image/gif;base64,R0lG"));
  ASSERT_TRUE(body);
  auto draft = *build_mail_envelope({.name = "", .address = "a@example.com"}, "b@example.com", "Betreff");
  draft.body = *body;
  EXPECT_EQ(testing::part_types(testing::read_mail(build_message(draft)->bytes)),
            (std::vector<std::string>{"text/plain"}));
}

}  // namespace
}  // namespace moraven::mail_message
