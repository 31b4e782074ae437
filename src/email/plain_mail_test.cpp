/*
 * Checks the two kinds of mail by composing them and parsing the bytes back into a flat list of
 * parts. The package tests also cover the check that runs ahead of composing and the limits of the
 * request's JSON form. The plain mail test shows how the part tree grows once HTML and a logo are
 * added.
 */
#include "email/plain_mail.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "mail_message/test_support.hpp"

namespace moraven::email {
namespace {

const mail_message::MailSender sender{.name = "", .address = "anna@firma.de"};

// The recipient has spaces around it on purpose, so a passing mail also proves the trimming.
SendAccountingPackageRequest package(std::string file_name) {
  SendAccountingPackageRequest r;
  r.accountId = "a";
  r.period = "2025-Q1";
  r.fileName = std::move(file_name);
  r.recipient = " berater@example.com ";
  r.subject = "Buchhaltung";
  r.body = "Anbei das Paket.";
  return r;
}

TEST(PackageMail, TheZipIsAttachedUnderItsSafeFileName) {
  // The escape \x04 ends at the z, which is no hex digit, so the literal is four signature bytes
  // followed by "zip".
  const auto mail = compose_package_mail(sender, package("Paket 2025-Q1.ZIP"), "PK\x03\x04zip");
  ASSERT_TRUE(mail) << mail.error();
  const auto read = mail_message::testing::read_mail(mail->bytes);
  EXPECT_EQ(mail_message::testing::part_types(read),
            (std::vector<std::string>{"multipart/mixed", "text/plain", "application/zip"}));
  EXPECT_EQ(read.parts[2].fileName, "Paket-2025-Q1.zip");
  EXPECT_EQ(read.parts[2].content, "PK\x03\x04zip");
  EXPECT_EQ(mail->to, "berater@example.com");
  // An empty file name falls back to the default name. With HTML the body becomes a container with
  // two children, which moves the ZIP from index 2 to index 4.
  auto with_html = package("");
  with_html.html = "<p>Anbei</p>";
  const auto html = mail_message::testing::read_mail(compose_package_mail(sender, with_html, "PK")->bytes);
  EXPECT_EQ(mail_message::testing::part_types(html),
            (std::vector<std::string>{"multipart/mixed", "multipart/alternative", "text/plain", "text/html",
                                      "application/zip"}));
  EXPECT_EQ(html.parts[4].fileName, "Buchhaltungspaket.zip");
}

TEST(PackageMail, TheRequestCheckTestsSubjectBodyAndRecipient) {
  EXPECT_TRUE(check_package_mail_request(package("p")));
  auto no_subject = package("p");
  no_subject.subject = "";
  EXPECT_EQ(check_package_mail_request(no_subject).error(), i18n::translate("core-mail.subjectInvalid"));
  auto bad = package("p");
  // An address with a display name is refused; the recipient has to be the bare address.
  bad.recipient = "Berater <b@example.com>";
  EXPECT_EQ(check_package_mail_request(bad).error(), i18n::translate("core-mail.addressInvalid"));
}

TEST(PackageMail, TheRequestReadsItsDefaultsAndRefusesPartsOutsideThirtyTwoBits) {
  const std::string base =
      R"({"accountId":"a","period":"2025","fileName":"p","recipient":"b@example.com","subject":"s","body":"b")";
  const auto read = records::read_json<SendAccountingPackageRequest>(base + "}");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->fromPart, 0u);
  EXPECT_FALSE(read->split);
  // 4294967295 is the largest 32-bit value and is accepted. One more, or -1, is an error and does
  // not wrap around to another part number.
  EXPECT_TRUE(records::read_json<SendAccountingPackageRequest>(base + R"(,"fromPart":4294967295})"));
  EXPECT_FALSE(records::read_json<SendAccountingPackageRequest>(base + R"(,"fromPart":4294967296})"));
  EXPECT_FALSE(records::read_json<SendAccountingPackageRequest>(base + R"(,"fromPart":-1})"));
}

// There is no mixed container because nothing is attached. The logo sits beside the HTML in
// multipart/related, where the cid:logo reference can find it, and the plain text stays outside as
// the alternative.
TEST(PlainMail, APlainMailIsOneTextPartAndWithHtmlAndLogoNoMixedWrapper) {
  SendPlainMailRequest r{.accountId = "a", .recipient = "b@example.com", .subject = "Frage", .body = "Hallo",
                         .html = std::nullopt, .logo = std::nullopt};
  const auto plain = mail_message::testing::read_mail(compose_plain_mail(sender, r)->bytes);
  EXPECT_EQ(mail_message::testing::part_types(plain), (std::vector<std::string>{"text/plain"}));
  r.html = "<img src=\"cid:logo\">";
  r.logo = "data:image/png;base64,iVBORw==";
  const auto rich = compose_plain_mail(sender, r);
  ASSERT_TRUE(rich) << rich.error();
  EXPECT_EQ(mail_message::testing::part_types(mail_message::testing::read_mail(rich->bytes)),
            (std::vector<std::string>{"multipart/alternative", "text/plain", "multipart/related", "text/html",
                                      "image/png"}));
  // A line break would end the subject header early, so the subject check refuses it.
  r.subject = "a\nb";
  EXPECT_EQ(compose_plain_mail(sender, r).error(), i18n::translate("core-mail.subjectInvalid"));
}

}  // namespace
}  // namespace moraven::email
