/*
 * Runs connect_imap against a DovecotServer and checks the returned folder list and the error text
 * of failed logins and connections. The suite starts one server and its tests share it, so what
 * one test creates there can be seen by the next. The options pass the server's CA as an extra
 * trust anchor, without which the TLS step fails.
 */
#include "imap/folder_list.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "imap/test_server.hpp"

namespace moraven::imap {
namespace {

class ImapAccountCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<testing::DovecotServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  // A fatal assertion in SetUp keeps the test body from running, so no test talks to a server that
  // did not start.
  void SetUp() override { ASSERT_TRUE(server_->running()); }

  ImapOptions options() const { return {.extraTrustAnchor = server_->ca(), .timeScale = 0.25}; }
  ImapLogin login(std::string user = "anna", std::string password = "geheim") const {
    return {.host = "127.0.0.1", .port = server_->port(), .username = std::move(user), .password = std::move(password)};
  }

  static inline std::unique_ptr<testing::DovecotServer> server_;
};

TEST_F(ImapAccountCheck, TheFolderListHasInboxFirstTheDecodedNamesAndNoContainer) {
  ASSERT_TRUE(server_->create_folder("Entwürfe"));
  const auto folders = connect_imap(login(), options());
  ASSERT_TRUE(folders) << folders.error();
  std::vector<std::string> ids;
  for (const auto& f : *folders) ids.push_back(f.id + "=" + f.name);
  // The id stays in the server's encoding and only the name is decoded. "Archiv/2026" stands here
  // without an entry for "Archiv" itself.
  EXPECT_EQ(ids, (std::vector<std::string>{"INBOX=INBOX", "Archiv/2026=Archiv/2026", "Entw&APw-rfe=Entwürfe",
                                           "Sent=Sent"}));
}

TEST_F(ImapAccountCheck, APasswordWithAQuoteAndABackslashIsSentEscaped) {
  EXPECT_TRUE(connect_imap(login("bert", R"(ge"h\eim)"), options()));
}

TEST_F(ImapAccountCheck, AWrongPasswordOrOneWithALineBreakFailsTheLogin) {
  EXPECT_EQ(connect_imap(login("anna", "falsch"), options()).error(), i18n::translate("core-mail.imapLoginFailed"));
  // quoted_string gives none for CR or LF, so the login fails before a LOGIN command is written.
  EXPECT_EQ(connect_imap(login("anna", "geheim\r\nM9 LOGOUT"), options()).error(),
            i18n::translate("core-mail.imapLoginFailed"));
}

TEST_F(ImapAccountCheck, AnUntrustedCertificateOrAClosedPortFailsBeforeTheLogin) {
  EXPECT_EQ(connect_imap(login(), {.timeScale = 0.25}).error(), i18n::translate("core-mail.imapTlsFailed"));
  auto closed = login();
  closed.port = 1;
  EXPECT_EQ(connect_imap(closed, options()).error(), i18n::translate("core-mail.imapUnreachable"));
}

}  // namespace
}  // namespace moraven::imap
