/*
 * Checks the attachment rules and the text classification on small mails written as source text
 * and parsed by the real parser. Most cases sit on both sides of a limit: the picture size, the 60
 * characters, and the distance between a total and its amount. The texts are picked so that a
 * single rule decides the outcome; rewording them can let another rule decide while the test still
 * passes.
 */
#include "mail_import/mail_documents.hpp"

#include <gtest/gtest.h>

namespace moraven::mail_import {
namespace {

// value() expects the source to parse, so this helper does not suit unreadable mails.
intake::MailFacts mail_from(const std::string& source) { return intake::parse_mail_message(source).value(); }

// `extra_headers` is placed between two header lines, so each header in it must end with its own
// "\r\n".
std::string text_mail(const std::string& subject, const std::string& body, const std::string& extra_headers = "") {
  return "From: Shop <shop@example.com>\r\nTo: anna@firma.de\r\nSubject: " + subject + "\r\n" + extra_headers +
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

TEST(MailAttachments, TypesAndNamesFollowTheDeclaredTypeThenTheEnding) {
  struct Case {
    std::optional<std::string> name;
    std::string declared;
    std::optional<std::string> media;
    std::string file;
  };
  // The rows cover, in order: the ending deciding for a general type, an added extension, a kept
  // spelling, the fallback name, a Windows path cut to its last part, an unknown type, and a part
  // with neither name nor type.
  const Case cases[] = {
      {"RECHNUNG.PDF", "application/octet-stream", "application/pdf", "RECHNUNG.PDF"},
      {"scan", "image/jpeg", "image/jpeg", "scan.jpg"},
      {"foto.JPEG", "image/jpg", "image/jpeg", "foto.JPEG"},
      {"---.pdf", "application/pdf", "application/pdf", "E-Mail-Anhang.pdf"},
      {"C:\\Belege\\r.xml", "text/xml", "application/xml", "r.xml"},
      {"brief.docx", "application/vnd.openxmlformats", std::nullopt, ""},
      {std::nullopt, "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto found = media_type_of_attachment(c.name, c.declared);
    ASSERT_EQ(found.has_value(), c.media.has_value()) << c.name.value_or("-");
    if (!found) continue;
    EXPECT_EQ(found->second, *c.media);
    EXPECT_EQ(found->first, c.file);
  }
  EXPECT_EQ(mail_attachment_file_name("", "message/rfc822"), "E-Mail-Beleg.eml");
  // 176 letters and ".pdf" make the limit of 180 characters.
  EXPECT_EQ(mail_attachment_file_name(std::string(300, 'x') + ".pdf", "application/pdf"), std::string(176, 'x') + ".pdf");
}

TEST(MailAttachments, SmallInlinePicturesAreNoReceipts) {
  // The limit itself still counts as small; one byte more, in the next line, does not.
  EXPECT_TRUE(is_inline_image("image/png", std::nullopt, true, 102'400));
  EXPECT_FALSE(is_inline_image("image/png", std::nullopt, true, 102'401));
  EXPECT_TRUE(is_inline_image("image/png", " Inline ", false, 10));
  EXPECT_FALSE(is_inline_image("image/png", "attachment", true, 10));
  EXPECT_FALSE(is_inline_image("application/pdf", "inline", true, 10));
}

TEST(MailText, PurchaseConfirmationsCountRepliesAndNewslettersWithoutAmountsDoNot) {
  // The keyword stands only in the first line, and the amount stands two lines below its label,
  // the farthest distance that still counts.
  const std::string order = "Vielen Dank für Ihre Bestellung bei uns. Hier ist Ihre Rechnung.\n"
                            "Artikel: Druckerpapier\nGesamtbetrag:\n\n19,99 €\n";
  EXPECT_TRUE(classify_mail_message(mail_from(text_mail("Ihre Bestellung", order)), "raw"));
  const auto accepted = classify_mail_message(mail_from(text_mail("Ihre Bestellung", order)), "raw");
  EXPECT_EQ(accepted->fileName, "Ihre Bestellung.eml");
  EXPECT_EQ(accepted->mediaType, "message/rfc822");
  // Both tags must be removed before "AW" is seen as a reply prefix.
  EXPECT_FALSE(classify_mail_message(mail_from(text_mail("[Shop] [Info] AW: Ihre Bestellung", order)), "raw"));
  EXPECT_FALSE(classify_mail_message(mail_from(text_mail("Ihre Bestellung", order, "In-Reply-To: <a@b>\r\n")), "raw"));
  // The quoted line holds the only keyword, so this passes only because a forward keeps its
  // quotes. It also shows that In-Reply-To does not rule out a forward.
  EXPECT_TRUE(classify_mail_message(mail_from(text_mail("Fwd: Bestellung", "> " + order, "In-Reply-To: <a@b>\r\n")), "raw"));
  // Has a keyword ("Invoice") and more than 60 characters but no amount, so for a list mail the
  // missing total decides.
  const std::string newsletter = "Neu im Shop: unsere Invoice-Vorlagen für Sie und viele weitere Angebote der Woche.\n";
  EXPECT_FALSE(classify_mail_message(mail_from(text_mail("Neuigkeiten", newsletter, "List-Id: <news.example.com>\r\n")), "raw"));
  EXPECT_TRUE(classify_mail_message(mail_from(text_mail("Neuigkeiten", newsletter + order, "List-Id: <news.example.com>\r\n")), "raw"));
}

TEST(MailText, SixtyCharactersAfterTheQuoteAreNeeded) {
  const std::string amount = "Rechnung 12,00 EUR";
  // The filler follows "EUR" directly, which the amount pattern allows because it asks for no word
  // boundary there. The length is thus the only thing that differs between the two cases.
  const std::string fifty_nine = amount + std::string(59 - amount.size(), 'x');
  // If the introducing line or the quote below it were counted, the 59 characters would pass the
  // limit and the first check would fail.
  const std::string quote = "\nAm 1. Mai schrieb Anna:\n> alt";
  EXPECT_FALSE(classify_mail_message(mail_from(text_mail("Rechnung", fifty_nine + quote)), "raw"));
  EXPECT_TRUE(classify_mail_message(mail_from(text_mail("Rechnung", fifty_nine + "y" + quote)), "raw"));
}

// Lines count from the label: an amount at index 2 is found, one at index 3 is not. The last case
// has a label but no amount.
TEST(MailText, ATotalNeedsAnAmountOnItsLineOrTheTwoAfter) {
  EXPECT_TRUE(mentions_total_amount("summe\n\n€ 5"));
  EXPECT_FALSE(mentions_total_amount("summe\n\n\n€ 5"));
  EXPECT_TRUE(mentions_total_amount("gesamtbetrag 1.234,56 eur"));
  EXPECT_FALSE(mentions_total_amount("kein betrag hier"));
}

// The same text is used for both mails, so only the recipient decides. The internal mail has no
// attachment, so its single document is the mail itself.
TEST(MailDocuments, AnOwnOutgoingMailGivesNothingAndAMailBetweenOwnAddressesIsRead) {
  const std::string body = "Rechnung 2026-1 anbei, Gesamtbetrag 100,00 EUR, zahlbar bis Ende des Monats bitte.";
  const auto outgoing = mail_from("From: anna@firma.de\r\nTo: kunde@example.com\r\nSubject: Rechnung\r\n\r\n" + body);
  const std::vector<std::string> own{"anna@firma.de", "buero@firma.de"};
  std::uint64_t skipped = 0;
  EXPECT_TRUE(is_own_outgoing_mail(outgoing, own));
  EXPECT_TRUE(collect_mail_documents(outgoing, "raw", own, true, skipped).empty());
  const auto internal = mail_from("From: anna@firma.de\r\nTo: buero@firma.de\r\nSubject: Rechnung\r\n\r\n" + body);
  EXPECT_FALSE(is_own_outgoing_mail(internal, own));
  EXPECT_EQ(collect_mail_documents(internal, "raw", own, true, skipped).size(), 1U);
}

}  // namespace
}  // namespace moraven::mail_import
