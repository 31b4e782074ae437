/*
 * Drives the commands that save an account and inspect a mailbox through the app's dispatcher,
 * against an IMAP and an SMTP server on this machine, and calls the settings helpers directly on
 * plain values. The fixture shares one in-memory credential store across its suite, and its
 * constructor deletes the account record, so each test starts without accounts. Commands and lock
 * must be registered with the app before a call is made. Replies are compared with translated
 * messages, and the lock shows what was really stored.
 */
#include "mail_accounts/account_check.hpp"

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "i18n/translate.hpp"
#include "imap/test_server.hpp"
#include "platform/folders/secret_store.hpp"
#include "smtp/test_server.hpp"
#include "storage/credential_store.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::mail_accounts {
void register_commands(app::CommandRegistry& registry);

namespace {

using namespace std::chrono_literals;

// Saving and inspecting accounts against a local dovecot and SMTP server.
class AccountCheck : public ::testing::Test {
 protected:
  // Runs once for the suite. The directory is held in a static member so that it outlives the
  // single tests that use the store.
  static void SetUpTestSuite() {
    config_ = std::make_unique<moraven::testing::TempDir>();
    (void)storage::init_credential_store_with(config_->path(), std::make_unique<platform::folders::MemorySecretStore>());
  }
  // The record outlives a test because the store belongs to the suite; without this deletion an
  // account saved by one test would show up in the next.
  AccountCheck() : app(app::RuntimeOptions{1, 2}) {
    (void)storage::delete_credential(std::string(kStoreService), std::string(kStoreAccount));
    register_commands(app.commands());
    // The lock trusts the certificate authorities of the two test servers, works with a step limit
    // of 3 s, and has no client for provider web services.
    lock = std::make_shared<MailAccountLock>(smtp::SmtpTransportOptions{.stepLimit = 3s, .extraTrustAnchor = smtp.ca()},
                                             std::nullopt,
                                             imap::ImapOptions{.extraTrustAnchor = imap.ca(), .timeScale = 0.25});
    // The commands and the fixture share this one lock, so a test can load through it what a
    // command has just saved.
    app.states().put(lock);
  }
  // Shutdown runs before the members are destroyed, while both servers still exist.
  ~AccountCheck() override { app.shutdown(); }

  // A configuration that passes every check; tests change single fields of it to provoke one
  // refusal. The blanks around the label are there to show that saving trims it.
  MailAccountConfiguration configuration() const {
    return {.label = " Firma ", .username = "anna", .password = "geheim", .receiveEnabled = true,
            .imapHost = "127.0.0.1", .imapPort = imap.port(), .folders = {"INBOX", "Sent"}, .sendEnabled = true,
            .smtpHost = "127.0.0.1", .smtpPort = smtp.port(), .fromName = "Anna Muster", .fromEmail = "anna@firma.de",
            .defaultSender = true};
  }
  static std::string args(const MailAccountConfiguration& c) {
    return R"({"configuration":)" + records::write_json(c) + "}";
  }
  app::Reply call(const std::string& command, const std::string& args) { return app::invoke_command(app, command, args); }

  static inline std::unique_ptr<moraven::testing::TempDir> config_;
  // The servers are declared before the app, so they are started before it and destroyed after it,
  // and their ports are known when the configuration is built.
  imap::testing::DovecotServer imap;
  smtp::testing::SmtpTestServer smtp{smtp::testing::ServerMode::tls};
  app::Application app;
  std::shared_ptr<MailAccountLock> lock;
};

TEST_F(AccountCheck, AnAccountIsSavedAfterItsImapAndSmtpLoginsAndListedWithoutItsPassword) {
  ASSERT_TRUE(imap.running());
  ASSERT_TRUE(smtp.running());
  const auto reply = call("save_mail_account", args(configuration()));
  ASSERT_TRUE(reply.ok()) << reply.text();
  // The password must be missing from the reply, yet present in the store read further down.
  EXPECT_EQ(reply.text().find("geheim"), std::string::npos);
  const auto status = records::read_json<MailAccountsStatus>(reply.text()).value();
  ASSERT_EQ(status.accounts.size(), 1U);
  EXPECT_EQ(status.accounts[0].label, "Firma");
  EXPECT_EQ(status.accounts[0].folders, (std::vector<std::string>{"INBOX", "Sent"}));
  EXPECT_EQ(status.defaultSenderId, status.accounts[0].id);
  const auto stored = lock->load().value().accounts[0];
  EXPECT_EQ(stored.sharedPassword, "geheim");
  ASSERT_TRUE(stored.outgoing);

  // Saved again with an empty password: the stored one serves the same server.
  auto edited = configuration();
  // The id points to the saved account, whose password can then stand in for the empty one.
  edited.id = stored.id;
  edited.password = "";
  const auto again = call("save_mail_account", args(edited));
  ASSERT_TRUE(again.ok()) << again.text();
  // Another port on the same host counts as another server, so the stored password is not reused
  // for it.
  edited.imapPort = 1;
  const auto moved = call("save_mail_account", args(edited));
  EXPECT_EQ(moved.text(), i18n::translate("core-mail.passwordForNewServer"));
}

TEST_F(AccountCheck, AFolderTheServerDoesNotListOrAWrongPasswordSavesNothing) {
  auto c = configuration();
  // IMAP writes folder names in modified UTF-7: "&APw-" stands for "ü", and the message shows the
  // decoded name.
  c.folders = {"Entw&APw-rfe"};
  const auto missing = call("save_mail_account", args(c));
  EXPECT_EQ(missing.text(), i18n::translate("core-mail.folderUnavailable", {{"folder", "Entwürfe"}}));
  c = configuration();
  c.password = "falsch";
  const auto wrong = call("save_mail_account", args(c));
  EXPECT_EQ(wrong.text(), i18n::translate("core-mail.imapLoginFailed"));
  c = configuration();
  c.folders = {};
  const auto none = call("save_mail_account", args(c));
  EXPECT_EQ(none.text(), i18n::translate("core-mail.folderCount", {{"max", 20}}));
  // All three refused saves share this check: none may leave an account behind.
  EXPECT_TRUE(lock->load().value().accounts.empty());
}

TEST_F(AccountCheck, TheMailboxFoldersAreListedForAnAccountNotSavedYet) {
  const auto reply = call("inspect_mailbox", args(configuration()));
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_NE(reply.text().find(R"({"id":"INBOX","name":"INBOX"})"), std::string::npos);
  auto c = configuration();
  // No account is stored here, so an empty password has nothing to fall back on.
  c.password = "";
  const auto no_password = call("inspect_mailbox", args(c));
  EXPECT_EQ(no_password.text(), i18n::translate("core-mail.passwordRequired"));
}

TEST(AccountSettings, ImportStateSurvivesOnlyTheSameServerUserAndChoice) {
  StoredMailAccount existing;
  existing.username = "anna";
  existing.sharedPassword = "geheim";
  existing.incoming = StoredIncoming{.host = "imap.example.com", .port = 993, .folders = {"INBOX", "Alt"}};
  existing.incoming->cursors = {{"INBOX", {7, 42}}, {"Alt", {7, 9}}};
  existing.incoming->providerSourceIds = {"imap:INBOX:7:41/x", "imap:Alt:7:3/y"};
  existing.incoming->lastCheckedAt = "2026-12-01T10:00:00+00:00";
  // The host differs from the stored one only in case and outer blanks, which still makes it the
  // same server.
  MailAccountConfiguration configuration{.username = "anna", .imapHost = " IMAP.example.com ", .imapPort = 993};
  // Only INBOX is chosen now, so the cursor and the source id of "Alt" go: two of each become one.
  const auto kept = build_stored_incoming(configuration, {"INBOX"}, &existing);
  EXPECT_EQ(kept.cursors.size(), 1U);
  EXPECT_EQ(kept.providerSourceIds, (std::vector<std::string>{"imap:INBOX:7:41/x"}));
  EXPECT_EQ(kept.lastCheckedAt, existing.incoming->lastCheckedAt);
  // Changing which messages are wanted makes the old progress useless, so cursors and the time of
  // the last check are both dropped.
  configuration.unreadOnly = true;
  const auto toggled = build_stored_incoming(configuration, {"INBOX"}, &existing);
  EXPECT_TRUE(toggled.cursors.empty());
  EXPECT_FALSE(toggled.lastCheckedAt);
  configuration.unreadOnly = false;
  // Unlike the host, the user name is compared with its case: "ANNA" is not "anna" and gets no
  // stored password.
  configuration.username = "ANNA";
  EXPECT_EQ(resolve_account_password(configuration, &existing, ImapServer{"imap.example.com", 993}).error(),
            i18n::translate("core-mail.passwordRequired"));
  configuration.username = "anna";
  EXPECT_EQ(resolve_account_password(configuration, &existing, ImapServer{"IMAP.EXAMPLE.COM ", 993}).value(), "geheim");
  // Same user and host, but port 143 instead of 993, so the password must be entered again.
  EXPECT_EQ(resolve_account_password(configuration, &existing, ImapServer{"imap.example.com", 143}).error(),
            i18n::translate("core-mail.passwordForNewServer"));
}

TEST(AccountSettings, LabelsLookBackAndDirectionsAreChecked) {
  // The longest accepted label has 100 characters; 101 characters or a tab inside are refused.
  MailAccountConfiguration c{.lookbackDays = 7, .label = std::string(100, 'x'), .receiveEnabled = true};
  EXPECT_TRUE(validate_mail_account(c));
  c.label = std::string(101, 'x');
  EXPECT_EQ(validate_mail_account(c).error(), i18n::translate("core-mail.labelInvalid"));
  c.label = "a\tb";
  EXPECT_EQ(validate_mail_account(c).error(), i18n::translate("core-mail.labelInvalid"));
  c.label = "Firma";
  c.lookbackDays = 14;
  EXPECT_EQ(validate_mail_account(c).error(), i18n::translate("core-mail.lookbackInvalid"));
  c.lookbackDays = 0;
  c.receiveEnabled = false;
  EXPECT_EQ(validate_mail_account(c).error(), i18n::translate("core-mail.directionRequired"));
  // The limit is checked before an account is added: with ten stored another is refused, with nine
  // there is room.
  std::vector<StoredMailAccount> ten(10);
  EXPECT_EQ(check_mail_account_limit(ten).error(), i18n::translate("core-mail.tooManyAccounts", {{"max", 10}}));
  ten.pop_back();
  EXPECT_TRUE(check_mail_account_limit(ten));
}

}  // namespace
}  // namespace moraven::mail_accounts
