/*
 * Runs the status and delete commands through the dispatcher, JSON in and JSON out, against an
 * application with a temporary workspace. The tests save accounts directly through a
 * MailAccountLock that the fixture also puts into the application's states, so test and command
 * work on the same store. The import log is written and read back as the raw text of a workspace
 * setting, which lets a test see exactly what a deletion changed.
 */
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "mail_accounts/accounts_status.hpp"
#include "mail_log/import_log.hpp"
#include "platform/folders/secret_store.hpp"
#include "storage/credential_store.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::mail_accounts {
// Declared by hand, so the signature must stay equal to the definition in commands.cpp, or the
// test does not link.
void register_commands(app::CommandRegistry& registry);

namespace {

// An IMAP account gets only an outgoing part, so it can send; a Microsoft account gets the send
// right and the folder "inbox". The id shapes the rest: "m" leads to the credential id
// "credential-m", which the sign-in test relies on.
StoredMailAccount account(std::string id, MailProvider provider = MailProvider::imap) {
  StoredMailAccount a;
  a.id = std::move(id);
  a.provider = provider;
  a.label = "Konto " + a.id;
  a.username = a.id + "@example.com";
  if (provider == MailProvider::imap) {
    a.sharedPassword = "geheim";
    a.outgoing = records::SmtpConfiguration{.host = "smtp.example.com", .port = 465, .username = a.username,
                                            .password = "geheim", .fromName = "", .fromEmail = a.username};
  } else {
    a.oauthCredentialId = "credential-" + a.id;
    a.oauthSendEnabled = true;
    a.incoming = StoredIncoming{.folders = {"inbox"}};
  }
  return a;
}

class MailAccountCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, because the credential store is set up once for the suite and its folder has to
    // outlast each single test.
    config_ = std::make_unique<moraven::testing::TempDir>();
    (void)storage::init_credential_store_with(config_->path(), std::make_unique<platform::folders::MemorySecretStore>());
  }
  // The suite shares one credential store, so the entry of the account store is deleted first;
  // otherwise accounts saved by an earlier test could show up here.
  MailAccountCommands() : app(app::RuntimeOptions{1, 2}) {
    (void)storage::delete_credential(std::string(kStoreService), std::string(kStoreAccount));
    register_commands(app.commands());
    // The commands look up the storage and the lock by type, so both must be in place before the
    // first call.
    app.states().put(workspace.shared());
    app.states().put(lock);
  }
  // The destructor body runs before the members are destroyed, so the application stops while the
  // workspace still exists.
  ~MailAccountCommands() override { app.shutdown(); }

  void log(const std::string& text) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(database::write_setting(guard.connection(), mail_log::kImportLogKey, text));
  }
  // A log that was never written reads as an empty string.
  std::string logged() {
    auto guard = workspace.storage().lock_workspace_connection().value();
    return database::read_setting(guard.connection(), mail_log::kImportLogKey).value().value_or("");
  }
  MailAccountsStatus status_of(const app::Reply& reply) {
    EXPECT_TRUE(reply.ok()) << reply.text();
    return records::read_json<MailAccountsStatus>(reply.text()).value();
  }
  // The id goes into the JSON text unescaped, so it must hold no quote or backslash.
  app::Reply remove(const std::string& id) {
    return app::invoke_command(app, "delete_mail_account", R"({"id":")" + id + R"("})");
  }

  static inline std::unique_ptr<moraven::testing::TempDir> config_;
  moraven::testing::TempWorkspace workspace;
  app::Application app;
  std::shared_ptr<MailAccountLock> lock = std::make_shared<MailAccountLock>();
};

TEST_F(MailAccountCommands, WithoutAccountsTheStatusIsAnEmptyListWithoutDefaults) {
  const auto reply = app::invoke_command(app, "mail_accounts_status", "{}");
  ASSERT_TRUE(reply.ok()) << reply.text();
  EXPECT_EQ(reply.text(), R"({"accounts":[],"defaultSenderId":null,"defaultReminderSenderId":null})");
}

TEST_F(MailAccountCommands, DeletingTheDefaultSenderMakesTheNextThatCanSendTheDefault) {
  auto first = account("a");
  first.defaultSender = first.defaultReminderSender = true;
  auto receive_only = account("b");
  // This account can only receive, so the default has to pass over "b" and land on "c".
  receive_only.outgoing.reset();
  receive_only.incoming = StoredIncoming{.host = "imap.example.com", .port = 993, .folders = {"INBOX"}};
  ASSERT_TRUE(lock->save({.accounts = {first, receive_only, account("c")}}));
  const auto status = status_of(remove("a"));
  ASSERT_EQ(status.accounts.size(), 2U);
  EXPECT_EQ(status.defaultSenderId, "c");
  EXPECT_EQ(status.defaultReminderSenderId, "c");
  // Asks again through the listing command, which shows that the new default was saved and not
  // just returned.
  EXPECT_EQ(status_of(app::invoke_command(app, "mail_accounts_status", "{}")).defaultSenderId, "c");
}

TEST_F(MailAccountCommands, DeletingForgetsTheSignInAndTheAccountsLogEntries) {
  ASSERT_TRUE(lock->save({.accounts = {account("m", MailProvider::microsoft)}}));
  ASSERT_TRUE(storage::put_credential(std::string(kMicrosoftTokenService), "credential-m", "{}"));
  // Two accounts and one mail: the entries of "m" must go, the one of "x" must stay.
  log(R"({"accounts":[{"accountId":"m","checkedAt":"2026-01-01T00:00:00Z","messagesScanned":1,"imported":1,)"
      R"("duplicates":0,"ignoredItems":0},{"accountId":"x","checkedAt":"2026-01-01T00:00:00Z","messagesScanned":0,)"
      R"("imported":0,"duplicates":0,"ignoredItems":0}],)"
      R"("mails":[{"id":"1","accountId":"m","checkedAt":"2026-01-01T00:00:00Z"}]})");
  const auto status = status_of(remove("m"));
  EXPECT_TRUE(status.accounts.empty());
  EXPECT_FALSE(status.defaultSenderId);
  EXPECT_FALSE(storage::get_credential(std::string(kMicrosoftTokenService), "credential-m").value());
  const auto left = records::read_json<records::MailImportLog>(logged()).value();
  ASSERT_EQ(left.accounts.size(), 1U);
  EXPECT_EQ(left.accounts[0].accountId, "x");
  EXPECT_TRUE(left.mails.empty());
}

TEST_F(MailAccountCommands, DeletingAnUnknownOrAlreadyDeletedAccountChangesNothing) {
  ASSERT_TRUE(lock->save({.accounts = {account("a"), account("b")}}));
  const std::string kept = R"({"accounts":[],"mails":[{"id":"1","accountId":"b","checkedAt":"t"}]})";
  log(kept);
  ASSERT_TRUE(remove("a").ok());
  // "a" was deleted just above and "z" never existed; both get the same message.
  for (const std::string id : {"a", "z"}) {
    const auto reply = remove(id);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(), i18n::translate("core-mail.accountAlreadyRemoved"));
  }
  EXPECT_EQ(lock->load().value().accounts.size(), 1U);
  // The log names only "b", so neither the successful deletion nor the refused ones may alter its
  // text.
  EXPECT_EQ(logged(), kept);
  EXPECT_FALSE(remove("").ok());
  EXPECT_NE(app::invoke_command(app, "delete_mail_account", "{}").text().find("missing required key id"),
            std::string::npos);
}

}  // namespace
}  // namespace moraven::mail_accounts
