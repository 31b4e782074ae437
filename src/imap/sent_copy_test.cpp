/*
 * Checks the choice of the Sent folder on plain lists, then files mails on a DovecotServer and
 * reads the folder back. The server is shared by the whole SentCopy suite and its Sent folder is
 * not emptied between tests. Each test that files a mail therefore counts a subject of its own.
 */
#include "imap/sent_copy.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "imap/test_server.hpp"

namespace moraven::imap {
namespace {

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // The search goes on one character after each hit, so overlapping matches would count as well.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SentFolder, TheSentAttributeWinsElseTheUsualNameAfterTheLastSeparator) {
  // "Sent" is listed before the marked "Postausgang", so the test fails if names are tried before
  // attributes.
  const std::vector<ListedFolder> marked{{{}, "INBOX"}, {{}, "Sent"}, {{"\\HasNoChildren", "\\Sent"}, "Postausgang"}};
  EXPECT_EQ(choose_sent_folder(marked), "Postausgang");
  const std::vector<ListedFolder> dotted{{{}, "INBOX"}, {{}, "INBOX.Gesendete Objekte"}};
  EXPECT_EQ(choose_sent_folder(dotted), "INBOX.Gesendete Objekte");
  // A name that only begins with a usual one must not be chosen.
  const std::vector<ListedFolder> similar{{{}, "INBOX"}, {{}, "Sent Items Archive"}};
  EXPECT_FALSE(choose_sent_folder(similar));
}

class SentCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<testing::DovecotServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { ASSERT_TRUE(server_->running()); }
  ImapOptions options() const { return {.extraTrustAnchor = server_->ca(), .timeScale = 0.25}; }
  ImapLogin login(std::string password = "geheim") const {
    return {.host = "127.0.0.1", .port = server_->port(), .username = "anna", .password = std::move(password)};
  }
  // Puts the id in angle brackets in the header, while file_sent_copy gets it without them.
  static std::string mail(const std::string& id, const std::string& subject) {
    return "From: anna@firma.de\r\nTo: kunde@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
           ">\r\n\r\nAnbei die Rechnung.\r\n";
  }
  static inline std::unique_ptr<testing::DovecotServer> server_;
};

TEST_F(SentCopy, ASentMailIsFiledOnceAsReadEvenWhenSentTwice) {
  const std::string id = "0f8fad5bd9cb469fa16570867728950e@mail.moraven.local";
  ASSERT_TRUE(file_sent_copy(login(), mail(id, "Rechnung RE-1"), id, options()));
  // The second call finds the id from the first and succeeds without appending, hence one
  // occurrence below.
  ASSERT_TRUE(file_sent_copy(login(), mail(id, "Rechnung RE-1"), id, options()));
  EXPECT_EQ(occurrences(server_->folder_text("Sent"), "Rechnung RE-1"), 1);
  EXPECT_NE(server_->folder_flags("Sent").find("\\Seen"), std::string::npos);
}

TEST_F(SentCopy, AMessageIdThatCannotBeSearchedIsFiledWithoutTheSearch) {
  // The quote makes the id unfit for the search, so the mail goes straight to the append.
  const std::string id = "a\"b@mail.moraven.local";
  ASSERT_TRUE(file_sent_copy(login(), mail(id, "Mit Anfuehrung"), id, options()));
  EXPECT_EQ(occurrences(server_->folder_text("Sent"), "Mit Anfuehrung"), 1);
}

TEST_F(SentCopy, AWrongPasswordFilesNothing) {
  // The error comes from opening the session, before any folder is listed.
  EXPECT_EQ(file_sent_copy(login("falsch"), mail("x@y", "Nie"), "x@y", options()).error(),
            i18n::translate("core-mail.imapLoginFailed"));
}

}  // namespace
}  // namespace moraven::imap
