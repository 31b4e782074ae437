/*
 * Composes invoice mails from a sender, a request and loaded documents, then parses the resulting
 * bytes back to check structure, names and fingerprint. The helpers give a valid base case, and a
 * test changes its own copy, so a different result comes from that change. No storage or mail
 * server takes part. The last two tests leave composing aside and cover the JSON form of the
 * request and the command that previews attachment names.
 */
#include "email/invoice_mail.hpp"

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "mail_message/mailbox.hpp"
#include "mail_message/test_support.hpp"

namespace moraven::email {
void register_commands(app::CommandRegistry& registry);

namespace {

using mail_message::MailSender;

const MailSender sender{.name = "Anna Muster", .address = "anna@firma.de"};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Passes every check as it stands and asks for the e-invoice, so together with documents() it
// yields a mail with an XML attachment.
SendInvoiceEmailRequest request() {
  SendInvoiceEmailRequest r;
  r.idempotencyKey = "0f8fad5b-d9cb-469f-a165-70867728950e";
  r.accountId = "account-1";
  r.receiptId = "receipt-1";
  r.recipient = "kunde@example.com";
  r.subject = "Rechnung RE-1";
  r.body = "Guten Tag,\nanbei die Rechnung.";
  r.xrechnung = true;
  return r;
}

// Without an original file name the document is attached as "Dokument_" plus the invoice number,
// here Dokument_RE-1.pdf.
InvoiceMailDocuments documents() {
  return {.invoiceNumber = "RE-1", .pdf = "%PDF-1.7 invoice", .originalFileName = std::nullopt,
          .eInvoice = "<Invoice/>"};
}

TEST(InvoiceMail, TheMailCarriesBodyDocumentReminderLegalDocumentsAndEInvoiceInThatOrder) {
  auto r = request();
  r.html = "<p>Guten Tag</p>";
  r.reminder = ReminderLetter{.label = "1. Mahnung", .bytes = bytes("%PDF-reminder")};
  // One name has an upper-case extension and one is empty; they come out as AGB.pdf and
  // Dokument.pdf.
  r.legalDocuments = {{.fileName = "AGB.PDF", .bytes = bytes("%PDF-agb")},
                      {.fileName = "", .bytes = bytes("%PDF-widerruf")}};
  const auto mail = compose_invoice_mail(sender, r, documents());
  ASSERT_TRUE(mail) << mail.error();
  // The idempotency key becomes the local part of the Message-ID, so the same key gives the same
  // id.
  EXPECT_EQ(mail->message.messageId, "0f8fad5b-d9cb-469f-a165-70867728950e@mail.moraven.local");
  EXPECT_EQ(mail->message.from, "anna@firma.de");
  EXPECT_EQ(mail->message.to, "kunde@example.com");
  const auto read = mail_message::testing::read_mail(mail->message.bytes);
  // Containers are listed before their children. The alternative part holds text and HTML, then
  // come four PDFs (document, reminder, two legal texts) and the XML.
  EXPECT_EQ(mail_message::testing::part_types(read),
            (std::vector<std::string>{"multipart/mixed", "multipart/alternative", "text/plain", "text/html",
                                      "application/pdf", "application/pdf", "application/pdf", "application/pdf",
                                      "application/xml"}));
  std::vector<std::string> names;
  for (const auto& part : read.parts)
    if (part.disposition == "attachment") names.push_back(part.fileName);
  // The reminder name joins label and invoice number, with the space as a hyphen: "1. Mahnung" and
  // RE-1 give 1.-Mahnung_RE-1.pdf.
  EXPECT_EQ(names, (std::vector<std::string>{"Dokument_RE-1.pdf", "1.-Mahnung_RE-1.pdf", "AGB.pdf", "Dokument.pdf",
                                             "RE-1.xml"}));
  EXPECT_EQ(read.parts.back().content, "<Invoice/>");
  EXPECT_EQ(read.subject, "Rechnung RE-1");
  // Reads the key back out of the Message-ID, which closes the round trip from the request.
  EXPECT_EQ(mail_message::own_message_id_token(read.messageId), "0f8fad5b-d9cb-469f-a165-70867728950e");
}

// The XML needs both the wish in the request and an XML in the documents. With a single attachment
// the mail is still multipart/mixed.
TEST(InvoiceMail, WithoutTheEInvoiceWishOrWithoutAnEmbeddedOneNoXmlIsAttached) {
  auto r = request();
  auto plain = documents();
  plain.eInvoice.reset();
  const auto without_xml = compose_invoice_mail(sender, r, plain);
  ASSERT_TRUE(without_xml) << without_xml.error();
  EXPECT_EQ(mail_message::testing::part_types(mail_message::testing::read_mail(without_xml->message.bytes)),
            (std::vector<std::string>{"multipart/mixed", "text/plain", "application/pdf"}));
  r.xrechnung = false;
  const auto not_wished = compose_invoice_mail(sender, r, documents());
  // Neither fingerprint has XML fields, so the two are the same mail.
  EXPECT_EQ(not_wished->fingerprint, without_xml->fingerprint);
}

TEST(InvoiceMail, TheFingerprintIgnoresKeyDesignAndFlagsButNotTheTexts) {
  const auto base = compose_invoice_mail(sender, request(), documents())->fingerprint;
  // 64 lower-case hex digits.
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Changes several fields at once that must not count. The space after the recipient vanishes
  // through trimming, so the address is still the same.
  auto same = request();
  same.idempotencyKey = "8d4c1f6e2a7b4c3d9e0f1a2b3c4d5e6f";
  same.html = "<p>x</p>";
  same.confirmedUnsent = true;
  same.repeat = true;
  same.recipient += " ";
  EXPECT_EQ(compose_invoice_mail(sender, same, documents())->fingerprint, base);
  // One extra space is enough here: unlike the recipient, the body counts exactly as written.
  auto other = request();
  other.body += " ";
  EXPECT_NE(compose_invoice_mail(sender, other, documents())->fingerprint, base);
  // Adding a legal document changes the fingerprint, but renaming it does not, so the same file
  // under another name counts as the same mail.
  auto legal = request();
  legal.legalDocuments = {{.fileName = "AGB.pdf", .bytes = bytes("%PDF-agb")}};
  const auto with_legal = compose_invoice_mail(sender, legal, documents())->fingerprint;
  legal.legalDocuments[0].fileName = "Bedingungen.pdf";
  EXPECT_EQ(compose_invoice_mail(sender, legal, documents())->fingerprint, with_legal);
  EXPECT_NE(with_legal, base);
}

TEST(InvoiceMail, EachFailingStepAnswersItsOwnText) {
  // change breaks one thing in an otherwise valid request or document set; key names the
  // translation expected as the error.
  struct Case {
    std::function<void(SendInvoiceEmailRequest&, InvoiceMailDocuments&)> change;
    std::string key;
  };
  // A bare "%PDF" is refused, while the other tests pass with "%PDF-" and more. The dispatch id
  // must be a plain UUID: braces, a urn:uuid: prefix or an invoice number are refused. The
  // recipient must be a bare address without a display name.
  const std::vector<Case> cases = {
      {[](auto& r, auto&) { r.subject = " "; }, "core-mail.subjectInvalid"},
      {[](auto& r, auto&) { r.body = ""; }, "core-mail.bodyInvalid"},
      {[](auto&, auto& d) { d.pdf = "%PDF"; }, "core-mail.invoicePdfInvalid"},
      {[](auto& r, auto&) { r.idempotencyKey = "{0f8fad5b-d9cb-469f-a165-70867728950e}"; }, "core-mail.dispatchIdInvalid"},
      {[](auto& r, auto&) { r.idempotencyKey = "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"; },
       "core-mail.dispatchIdInvalid"},
      {[](auto& r, auto&) { r.idempotencyKey = "RE-1"; }, "core-mail.dispatchIdInvalid"},
      {[](auto& r, auto&) { r.recipient = "Kunde <kunde@example.com>"; }, "core-mail.addressInvalid"},
      {[](auto& r, auto&) { r.html = "<p/>"; r.logo = "data:image/gif;base64,R0lG"; }, "core-mail.logoInvalid"},
      {[](auto& r, auto&) { r.reminder = ReminderLetter{.label = "Mahnung", .bytes = bytes("PDF")}; },
       "core-mail.reminderPdfInvalid"},
      {[](auto& r, auto&) { r.legalDocuments = {{.fileName = "AGB", .bytes = bytes("%PDF")}}; },
       "core-mail.legalPdfInvalid"},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case, so one broken field does not carry over into the next.
    auto r = request();
    auto d = documents();
    c.change(r, d);
    const auto mail = compose_invoice_mail(sender, r, d);
    ASSERT_FALSE(mail) << c.key;
    EXPECT_EQ(mail.error(), i18n::translate(c.key));
  }
}

// The surrounding spaces are dropped before the UUID check as well, otherwise this key would be
// refused as an invalid dispatch id.
TEST(InvoiceMail, AKeyWithSurroundingSpacesIsTrimmedForTheMessageId) {
  auto r = request();
  r.idempotencyKey = " 0f8fad5b-d9cb-469f-a165-70867728950e ";
  EXPECT_EQ(compose_invoice_mail(sender, r, documents())->message.messageId,
            "0f8fad5b-d9cb-469f-a165-70867728950e@mail.moraven.local");
}

TEST(InvoiceMail, TheRequestRefusesNullLegalDocumentsAndUnknownKeys) {
  // Left without its closing brace, so that each check below can append its own fields and close
  // the object.
  const std::string base =
      R"({"idempotencyKey":"k","accountId":"a","receiptId":"r","recipient":"x@y.de","subject":"s","body":"b","xrechnung":true)";
  const auto read = records::read_json<SendInvoiceEmailRequest>(base + "}");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->legalDocuments.empty());
  EXPECT_FALSE(read->repeat);
  // A missing list reads as empty, but an explicit null is an error.
  EXPECT_FALSE(records::read_json<SendInvoiceEmailRequest>(base + R"(,"legalDocuments":null})"));
  EXPECT_FALSE(records::read_json<SendInvoiceEmailRequest>(base + R"(,"extra":1})"));
  // A reminder is an array of label and bytes, not an object. The bytes 37 and 80 are "%P", which
  // is no PDF; reading accepts them because that check belongs to composing.
  const auto with_reminder =
      records::read_json<SendInvoiceEmailRequest>(base + R"(,"reminder":["1. Mahnung",[37,80]]})");
  ASSERT_TRUE(with_reminder) << with_reminder.error();
  EXPECT_EQ(with_reminder->reminder->label, "1. Mahnung");
}

TEST(InvoiceMail, TheAttachmentNamesCommandAnswersTheNamesThroughTheDispatcher) {
  app::Application app(app::RuntimeOptions{1, 1});
  register_commands(app.commands());
  const auto reply = app::invoke_command(
      app, "email_attachment_names",
      R"({"request":{"invoiceNumber":"RE-2025-001","originalFileName":null,"reminderLabel":"1. Mahnung","xrechnung":true}})");
  // Shut down before the assertion, which would leave the test early on a failure.
  app.shutdown();
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(),
            R"({"document":"Dokument_RE-2025-001.pdf","reminder":"1.-Mahnung_RE-2025-001.pdf","xrechnung":"RE-2025-001.xml"})");
}

}  // namespace
}  // namespace moraven::email
