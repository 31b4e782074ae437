/*
 * Runs small handmade documents through the file check and compares the exact refusal, which shows
 * the check that stopped them. The mail tests build multipart messages from string helpers and
 * call the nesting scan directly, and once through the file check. The last test reads sender and
 * body from a parsed mail.
 */
#include "intake/file_checks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "i18n/translate.hpp"
#include "intake/mail_file.hpp"
#include "intake/test_support.hpp"

namespace moraven::intake {
namespace {

using testing_support::kPdf;
using testing_support::kPng;

// An empty string stands for a document that passed, so the case table can hold the expected
// message or "".
std::string outcome(std::string_view name, std::string_view mime, std::string_view bytes) {
  auto checked = check_receipt_file(name, mime, bytes);
  return checked ? std::string() : checked.error();
}

TEST(ReceiptFileCheck, each_file_type_passes_and_a_mismatching_one_is_refused) {
  struct Case {
    std::string name, mime, bytes, refusal;
  };
  const std::string mismatch_xml = i18n::translate("core-receipts.contentMismatch", {{"extension", "xml"}});
  // A PNG named .JPG passes, so an image's content need not fit its extension. The WebP text is
  // built with its length of 16, as its zero bytes would otherwise end it early. A byte order mark
  // and blank lines may precede XML, whereas a blank before "From:" makes a mail fail. The bare
  // "%PDF" is refused too.
  for (const Case& c : std::initializer_list<Case>{
           {"beleg.pdf", "application/pdf", kPdf, ""},
           {"scan.JPG", "image/png", kPng, ""},
           {"foto.jpeg", "image/jpeg", "\xFF\xD8\xFF\xE0", ""},
           {"foto.webp", "image/webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ""},
           {"rechnung.xml", "text/xml", "\xEF\xBB\xBF\n\n<?xml version=\"1.0\"?><a/>", ""},
           {"mail.eml", "message/rfc822", "From: Anna <anna@example.org>\r\nSubject: x\r\n\r\nHallo\r\n", ""},
           {"rechnung.xml", "application/json", "<a/>", i18n::translate("core-receipts.fileTypeUnsupported")},
           {"rechnung.xml", "text/xml", "Rechnung", mismatch_xml},
           {"beleg.pdf", "application/pdf", "%PDF",
            i18n::translate("core-receipts.contentMismatch", {{"extension", "pdf"}})},
           {"beleg.pdf", "application/pdf", kPng,
            i18n::translate("core-receipts.contentMismatch", {{"extension", "pdf"}})},
           {"mail.eml", "message/rfc822", " From: a@b\n",
            i18n::translate("core-receipts.contentMismatch", {{"extension", "eml"}})},
           {"beleg", "application/pdf", kPdf, i18n::translate("core-receipts.fileTypeUnsupported")},
           {"notes.txt", "text/plain", "hello", i18n::translate("core-receipts.fileTypeUnsupported")},
           {"beleg.pdf", "application/pdf", "", i18n::translate("core-receipts.fileEmpty")},
       })
    EXPECT_EQ(outcome(c.name, c.mime, c.bytes), c.refusal) << c.name << " " << c.mime;
}

TEST(ReceiptFileCheck, fifty_mebibytes_pass_and_one_byte_more_does_not) {
  std::string bytes = kPdf;
  // 50 × 1024 × 1024 = 52,428,800. Resizing keeps the PDF start and only appends blanks, so the
  // content check still passes and the size alone decides.
  bytes.resize(52'428'800, ' ');
  EXPECT_EQ(outcome("gross.pdf", "application/pdf", bytes), "");
  bytes.push_back(' ');
  EXPECT_EQ(outcome("gross.pdf", "application/pdf", bytes),
            i18n::translate("core-receipts.originalTooLarge"));
}

// The extra header has to end with its own line break, because the blank line that closes the
// part's header follows directly. The default body is a small message with a header and a text of
// its own.
std::string rfc822_part(const std::string& extra_header = "",
                        const std::string& body = "Subject: inner\r\n\r\nx\r\n") {
  return "--b\r\nContent-Type: message/rfc822\r\n" + extra_header + "\r\n" + body;
}

// The parts must open with "--b" lines themselves; only the closing boundary is added here.
std::string mail_with_parts(const std::string& parts) {
  return "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" + parts + "--b--\r\n";
}

// Three bytes become four digits, and a short last group is filled up with "=": "a" gives "YQ==".
// The output has no line breaks.
std::string base64(std::string_view text) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<std::uint8_t>(text[i + 1]) << 8;
    if (i + 2 < text.size()) n |= static_cast<std::uint8_t>(text[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < text.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

TEST(NestedMailMessages, refuse_too_many_or_hidden_embedded_messages) {
  // Eight embedded messages are the limit. The other refused mails stay below it and fail because
  // an embedded message is encoded or its header is unclear.
  std::string eight, nine;
  for (int i = 0; i < 8; ++i) eight += rfc822_part();
  nine = eight + rfc822_part();
  const std::string inner_two = mail_with_parts(rfc822_part() + rfc822_part());
  std::string seven = "";
  for (int i = 0; i < 7; ++i) seven += rfc822_part();
  struct Case {
    std::string name, mail;
    bool passes;
  };
  // Seven plain parts and the base64 one make eight, which still passes at the outer level; the
  // two inside bring the count to ten. In the digest the encoded part names no message type, yet
  // the mail is refused. The two last cases hold no real message header: "message" and "rfc822" in
  // a file name are enough, and so is a header name with a prefix, blanks and capitals.
  for (const Case& c : std::initializer_list<Case>{
           {"empty", "", true},
           {"eight embedded messages", mail_with_parts(eight), true},
           {"nine embedded messages", mail_with_parts(nine), false},
           {"a ninth inside a base64 message",
            mail_with_parts(seven +
                            rfc822_part("Content-Transfer-Encoding: base64\r\n", base64(inner_two) + "\r\n")),
            false},
           {"digest with base64 elsewhere",
            "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: "
            "base64\r\n\r\nQQ==\r\n--b--\r\n",
            false},
           {"quoted-printable embedded message",
            mail_with_parts(rfc822_part("Content-Transfer-Encoding: quoted-printable\r\n")), false},
           {"encoded word in its encoding",
            mail_with_parts(rfc822_part("Content-Transfer-Encoding: =?utf-8?q?x?=\r\n")), false},
           {"white-space line in its header", mail_with_parts(rfc822_part("X-A: b\r\n   \r\n")), false},
           {"words in a parameter",
            mail_with_parts("--b\r\nContent-Type: text/plain; name=\"message rfc822\"\r\n"
                            "Content-Transfer-Encoding: quoted-printable\r\n\r\nx\r\n"),
            false},
           {"spaced header names in any case",
            mail_with_parts("--b\r\nX-CONTENT - TYPE : message/global\r\n"
                            "content-transfer-encoding: quoted-printable\r\n\r\nx\r\n"),
            false},
       }) {
    // The scan adds to the counter it is given, so each case needs one that starts at zero.
    std::uint64_t nested = 0;
    EXPECT_EQ(check_nested_messages(c.mail, nested).has_value(), c.passes) << c.name;
  }
  EXPECT_EQ(check_nested_messages(mail_with_parts(nine)).error(),
            i18n::translate("core-mail.nestedMessages"));
}

TEST(NestedMailMessages, a_mail_file_with_too_many_is_refused_by_the_file_check) {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += rfc822_part();
  // The mail begins with "From:" and so passes the content check; only then does the nesting scan
  // refuse it.
  EXPECT_EQ(outcome("weiter.eml", "message/rfc822", mail_with_parts(nine)),
            i18n::translate("core-mail.nestedMessages"));
}

TEST(MailFile, gives_the_sender_and_the_first_text_body) {
  const std::string mail =
      "From: \"Stadtwerke Nord\" <rechnung@stadtwerke.example>\r\nSubject: Abschlag\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n  Ihr Abschlag für März  \r\n";
  auto facts = parse_mail_message(mail);
  ASSERT_TRUE(facts);
  // The quotation marks around the display name are not part of it.
  EXPECT_EQ(facts->fromName, "Stadtwerke Nord");
  EXPECT_EQ(facts->fromAddress, "rechnung@stadtwerke.example");
  EXPECT_EQ(mail_body_text(mail), "Ihr Abschlag für März");
  // A body of nothing but white space counts as no body.
  EXPECT_EQ(mail_body_text("From: a@b.example\r\n\r\n   \r\n"), std::nullopt);
}

}  // namespace
}  // namespace moraven::intake
