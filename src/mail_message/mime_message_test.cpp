/*
 * Checks the way of a mail from envelope to wire bytes. The first two cases look at the draft
 * alone, with its trimming, its fresh ID and its address errors. The last one builds a whole
 * message and reads the bytes back through test_support.hpp, so it compares what a receiving
 * program would see instead of the raw encoding.
 */
#include "mail_message/mime_message.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "mail_message/test_support.hpp"

namespace moraven::mail_message {
namespace {

TEST(MimeMessage, TheEnvelopeCarriesTheSenderTheTrimmedRecipientAndAFreshOwnMessageId) {
  const auto draft = build_mail_envelope({.name = "Anna Muster", .address = "anna@firma.de"}, "  kunde@example.com ",
                                         "  Ihre Rechnung ");
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_EQ(draft->from, (Mailbox{.name = "Anna Muster", .address = "anna@firma.de"}));
  EXPECT_EQ(draft->to, (Mailbox{.name = std::nullopt, .address = "kunde@example.com"}));
  EXPECT_EQ(draft->subject, "Ihre Rechnung");
  const auto token = own_message_id_token(draft->messageId);
  ASSERT_TRUE(token);
  // 32 hex digits and 4 hyphens.
  EXPECT_EQ(token->size(), 36u);
  // The same arguments twice must give two different IDs, or replies could not be told apart by
  // message.
  EXPECT_NE(build_mail_envelope({.name = "", .address = "a@b.de"}, "c@d.de", "s")->messageId,
            build_mail_envelope({.name = "", .address = "a@b.de"}, "c@d.de", "s")->messageId);
}

TEST(MimeMessage, AnInvalidRecipientOrSenderEndsTheEnvelopeWithTheAddressText) {
  // The recipient field takes a bare address only, not one with a name in front.
  const auto bad = build_mail_envelope({.name = "", .address = "anna@firma.de"}, "Kunde <k@example.com>", "s");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), i18n::translate("core-mail.addressInvalid"));
  EXPECT_FALSE(build_mail_envelope({.name = "", .address = "anna"}, "k@example.com", "s"));
}

TEST(MimeMessage, TheBuiltMessageReadsBackWithItsHeadersDateAndMimeVersion) {
  // The umlauts in name, subject and file name force the headers to be encoded, so reading them
  // back tests both directions.
  auto draft = *build_mail_envelope({.name = "Müller & Söhne", .address = "anna@firma.de"}, "kunde@example.com",
                                    "Rechnung für März");
  // The body goes in with bare LF; the checks below expect CR LF both on the wire and in the part
  // read back.
  draft.body = multipart("mixed", {text_part("plain", "Guten Tag,\nanbei die Rechnung.\n"),
                                   binary_part("application/pdf", "%PDF-1.7 x", "attachment", "Rechnung März.pdf")});
  const auto message = build_message(draft);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->from, "anna@firma.de");
  EXPECT_EQ(message->to, "kunde@example.com");
  // The wire form ends every line with CR LF and has no bare LF.
  for (std::size_t at = message->bytes.find('\n'); at != std::string::npos; at = message->bytes.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && message->bytes[at - 1] == '\r');
  const auto read = testing::read_mail(message->bytes);
  ASSERT_TRUE(read.parsed);
  EXPECT_EQ(read.subject, "Rechnung für März");
  // The draft keeps the ID without angle brackets; they appear only in the header.
  EXPECT_EQ(read.messageId, "<" + draft.messageId + ">");
  EXPECT_FALSE(read.date.empty());
  EXPECT_EQ(read.mimeVersion, "1.0");
  EXPECT_NE(read.from.find("anna@firma.de"), std::string::npos);
  EXPECT_EQ(testing::part_types(read),
            (std::vector<std::string>{"multipart/mixed", "text/plain", "application/pdf"}));
  // Index 0 is the multipart itself, so the text is part 1 and the PDF part 2.
  EXPECT_EQ(read.parts[1].content, "Guten Tag,\r\nanbei die Rechnung.\r\n");
  EXPECT_EQ(read.parts[2].fileName, "Rechnung März.pdf");
  EXPECT_EQ(read.parts[2].disposition, "attachment");
  EXPECT_EQ(read.parts[2].content, "%PDF-1.7 x");
  // First and last occurrence are the same, so the header is there once, although build_message
  // sets it by hand.
  EXPECT_EQ(message->bytes.find("MIME-Version"), message->bytes.rfind("MIME-Version"));
}

}  // namespace
}  // namespace moraven::mail_message
