/*
 * Checks how mails become log entries and how a fetched mail meets the document limit. The mails
 * are written out as source text and parsed by the real parser, so the tests cover the path from
 * header to entry and from attachment to document.
 */
#include "mail_import/scan_result.hpp"

#include <gtest/gtest.h>

namespace moraven::mail_import {
namespace {

TEST(MailLogEntries, DatesGoToUtcAndTextsAreTrimmedAndCut) {
  const auto mail = intake::parse_mail_message("From: Lieferant <r@lieferant.de>\r\nDate: Wed, 1 May 2024 00:30:00 +0200\r\n"
                                               "Subject: " + std::string(250, 's') + "\r\n\r\nx").value();
  const auto entry = mail_log_entry_from_headers("imap:INBOX:1:5", mail);
  // 00:30 at +0200 is 22:30 in UTC on the day before, so the date changes along with the hour.
  EXPECT_EQ(entry.receivedAt, "2024-04-30T22:30:00Z");
  EXPECT_EQ(entry.from, "Lieferant <r@lieferant.de>");
  EXPECT_EQ(entry.subject, std::string(200, 's'));
  // A subject of spaces only is trimmed to nothing and counts as absent.
  const auto blank = intake::parse_mail_message("Subject:    \r\n\r\nx").value();
  EXPECT_FALSE(mail_log_entry_from_headers("k", blank).subject);
  EXPECT_FALSE(mail_log_entry_from_headers("k", blank).receivedAt);
}

TEST(MailLogEntries, SenderTextsJoinNameAndAddress) {
  EXPECT_EQ(mail_sender_text("Anna", "anna@firma.de"), "Anna <anna@firma.de>");
  EXPECT_EQ(mail_sender_text(std::nullopt, "anna@firma.de"), "anna@firma.de");
  EXPECT_FALSE(mail_sender_text(std::nullopt, std::nullopt));
}

TEST(FetchedMessages, AMessageThatWouldPassTheDocumentLimitIsLeftWhole) {
  MailScanResult result;
  // Leaves room for one document, so the mail with two makes 51 and must be refused whole instead
  // of giving up its first.
  result.documents.resize(kMaxRunDocuments - 1);
  const std::string two = "From: r@lieferant.de\r\nTo: anna@firma.de\r\nSubject: Zwei\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                          "--b\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\n%PDF-a\r\n"
                          "--b\r\nContent-Type: application/pdf; name=b.pdf\r\n\r\n%PDF-b\r\n--b--\r\n";
  EXPECT_FALSE(add_fetched_message(result, two, "imap:INBOX:1:9", {"anna@firma.de"}));
  EXPECT_EQ(result.documents.size(), kMaxRunDocuments - 1);
  EXPECT_TRUE(result.logEntries.empty());
  // With room again, the same mail under the same key is accepted in full.
  result.documents.clear();
  EXPECT_TRUE(add_fetched_message(result, two, "imap:INBOX:1:9", {"anna@firma.de"}));
  ASSERT_EQ(result.documents.size(), 2U);
  EXPECT_TRUE(result.documents[0].sourceId->starts_with("imap:INBOX:1:9/"));
  // Both documents carry the key of one mail, so the log has a single entry.
  EXPECT_EQ(result.logEntries.size(), 1U);
}

}  // namespace
}  // namespace moraven::mail_import
