/*
 * Checks the account store through its lock and, in the last test, the summaries made from it.
 * Most cases put a record straight into an in-memory credential store, load it through the lock,
 * and then read the record again to see whether it was kept, changed or deleted. The credential
 * store is shared by the suite, while each test has a new lock and so no copy in memory. Reading
 * past the lock matters because the lock answers from its copy once it has one.
 */
#include "mail_accounts/account_store.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "mail_accounts/accounts_status.hpp"
#include "platform/folders/secret_store.hpp"
#include "storage/credential_store.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::mail_accounts {
namespace {

const std::string kService(kStoreService);
const std::string kAccount(kStoreAccount);

// An account that sends but does not receive. Its shared and its SMTP password are the same word,
// so one search of the output finds a leak of either.
StoredMailAccount smtp_account(std::string id) {
  StoredMailAccount account;
  account.id = std::move(id);
  account.label = "Firma";
  account.username = "anna";
  account.sharedPassword = "geheim";
  account.outgoing = records::SmtpConfiguration{.host = "smtp.example.com", .port = 465,
                                                .security = records::SmtpSecurity::tls, .username = "anna",
                                                .password = "geheim", .fromName = "Anna", .fromEmail = "anna@example.com"};
  return account;
}

// The opposite case: it receives but has no way to send, so it can never keep a default flag.
StoredMailAccount receiving_account(std::string id) {
  StoredMailAccount account = smtp_account(std::move(id));
  account.outgoing.reset();
  account.incoming = StoredIncoming{.host = "imap.example.com", .port = 993, .folders = {"INBOX"}};
  return account;
}

class MailAccountStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = std::make_unique<moraven::testing::TempDir>();
    (void)storage::init_credential_store_with(config_->path(), std::make_unique<platform::folders::MemorySecretStore>());
  }
  // Removes what an earlier test left in the shared store, and stops the test if that fails.
  void SetUp() override {
    ASSERT_TRUE(storage::delete_credential(kService, kAccount));
  }
  // Reads the record itself and not the lock's copy; empty when there is no record.
  static std::optional<std::string> stored() { return storage::get_credential(kService, kAccount).value(); }

  static inline std::unique_ptr<moraven::testing::TempDir> config_;
  MailAccountLock lock;
};

TEST_F(MailAccountStoreTest, NothingStoredLoadsAnEmptyCurrentStoreAndWritesNothing) {
  const auto store = lock.load();
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->version, kStoreVersion);
  EXPECT_TRUE(store->accounts.empty());
  // The empty store exists only in memory until something is saved.
  EXPECT_FALSE(stored());
}

TEST_F(MailAccountStoreTest, AnOlderStoreIsDiscardedWithTheMicrosoftSignInsItNames) {
  ASSERT_TRUE(storage::put_credential(std::string(kMicrosoftTokenService), "token-1", "{}"));
  // The account entry has just the two fields the clean-up looks for; the strict reader would
  // refuse it, so this also shows that old records do not go through that reader.
  ASSERT_TRUE(storage::put_credential(
      kService, kAccount, R"({"version":3,"accounts":[{"provider":"microsoft","oauthCredentialId":"token-1"}]})"));
  const auto store = lock.load();
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE(store->accounts.empty());
  EXPECT_FALSE(stored());
  // The sign-in must be gone as well, or it would stay behind with no account naming it.
  EXPECT_FALSE(storage::get_credential(std::string(kMicrosoftTokenService), "token-1").value());
}

TEST_F(MailAccountStoreTest, ANewerStoreIsLeftAloneAndEveryLoadAsksForTheUpdate) {
  // Version 5 is one above the current 4.
  const std::string newer = R"({"version":5,"accounts":[]})";
  ASSERT_TRUE(storage::put_credential(kService, kAccount, newer));
  // The second round shows that the first refusal left no empty copy that would be answered
  // instead.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto store = lock.load();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), i18n::translate("core-mail.accountsNeedUpdate"));
  }
  EXPECT_EQ(stored(), newer);
}

TEST_F(MailAccountStoreTest, ADamagedStoreNamesTheAccountsAsSubject) {
  // Four kinds of damage: no object at all, no version, a version that is not unsigned, and a
  // current version whose account lacks required fields.
  for (const std::string text : {"[1]", R"({"accounts":[]})", R"({"version":-1,"accounts":[]})",
                                 R"({"version":4,"accounts":[{"id":"x"}]})"}) {
    MailAccountLock fresh;
    ASSERT_TRUE(storage::put_credential(kService, kAccount, text));
    const auto store = fresh.load();
    ASSERT_FALSE(store) << text;
    EXPECT_EQ(store.error(), storage::credential_damaged_error(i18n::translate("core-mail.subjectAccounts"))) << text;
  }
}

TEST_F(MailAccountStoreTest, LoadingLeavesOneDefaultSenderTheFirstFlaggedThatCanSend) {
  auto receiving = receiving_account("a");
  receiving.defaultSender = true;
  auto first = smtp_account("b");
  first.defaultSender = true;
  auto second = smtp_account("c");
  second.defaultSender = true;
  // Stored directly because save would put these accounts into the copy unchanged, and load would
  // then answer them without settling the flags.
  ASSERT_TRUE(storage::store_credential_json(kService, kAccount,
                                             MailAccountStore{.accounts = {receiving, first, second}}, "accounts"));
  const auto store = lock.load().value();
  // "a" is flagged first but only receives, so "b" keeps the flag and "c" loses it.
  EXPECT_FALSE(store.accounts[0].defaultSender);
  EXPECT_TRUE(store.accounts[1].defaultSender);
  EXPECT_FALSE(store.accounts[2].defaultSender);
  // With none flagged, the first that can send gets both flags.
  EXPECT_TRUE(store.accounts[1].defaultReminderSender);
}

TEST_F(MailAccountStoreTest, PuttingADefaultReminderSenderTakesTheFlagFromTheOthers) {
  std::vector<StoredMailAccount> accounts{smtp_account("a"), smtp_account("b")};
  // Nothing is flagged yet, so "a" gets both default flags.
  normalize_default_senders(accounts);
  ASSERT_TRUE(accounts[0].defaultReminderSender);
  auto changed = accounts[1];
  changed.defaultReminderSender = true;
  put_mail_account(accounts, 1, changed);
  EXPECT_FALSE(accounts[0].defaultReminderSender);
  EXPECT_TRUE(accounts[1].defaultReminderSender);
  // Each flag moves on its own: "b" took the one for reminders, and "a" remains the default
  // sender.
  EXPECT_TRUE(accounts[0].defaultSender);
}

TEST_F(MailAccountStoreTest, RemovingTheLastAccountDeletesTheStoredStore) {
  ASSERT_TRUE(lock.save({.accounts = {smtp_account("a")}}));
  ASSERT_TRUE(stored());
  const auto removal = lock.remove("a");
  ASSERT_TRUE(removal) << removal.error();
  EXPECT_EQ(removal->removed.id, "a");
  EXPECT_TRUE(removal->remaining.accounts.empty());
  EXPECT_FALSE(stored());
  // A new lock has no copy, so its empty answer comes from the credential store; the old lock
  // below knows from its copy that "a" is gone.
  EXPECT_TRUE(MailAccountLock().load().value().accounts.empty());
  EXPECT_EQ(lock.remove("a").error(), i18n::translate("core-mail.accountAlreadyRemoved"));
}

TEST_F(MailAccountStoreTest, ACopyThatCannotBeReplacedIsDroppedSoTheNextLoadReadsTheWrittenStore) {
  ASSERT_TRUE(lock.save({.accounts = {smtp_account("a"), smtp_account("b")}}));
  // From here on the copy is marked unusable, while the record with both accounts is intact.
  lock.fail_while_holding_copy();
  EXPECT_EQ(lock.load().error(), i18n::translate("core-mail.accountsCacheUnreadable"));
  // Removing begins with a load, so it stops at the same error before it changes the record.
  const auto removal = lock.remove("a");
  ASSERT_FALSE(removal);
  EXPECT_EQ(removal.error(), i18n::translate("core-mail.accountsCacheUnreadable"));

  // A save that writes the store but cannot replace the copy answers so, and
  // the list read next is the written one, not the old copy.
  const auto saved = lock.save({.accounts = {smtp_account("b")}});
  ASSERT_FALSE(saved);
  // Despite this error the record now holds only "b". The failed replacement also cleared the
  // mark, which is why the next load succeeds.
  EXPECT_EQ(saved.error(), i18n::translate("core-mail.accountsCacheUnwritable"));
  const auto store = lock.load();
  ASSERT_TRUE(store) << store.error();
  ASSERT_EQ(store->accounts.size(), 1U);
  EXPECT_EQ(store->accounts[0].id, "b");
}

TEST(MailAccountsStatusTest, SummariesCarryNoSecretAndWriteEveryKey) {
  // The four accounts cover sending only, receiving only, a Microsoft account without SMTP, and an
  // SMTP user name that differs although the separate-credentials flag is off.
  auto send_only = smtp_account("a");
  auto receiving = receiving_account("b");
  receiving.senderName = "";
  StoredMailAccount microsoft;
  microsoft.id = "c";
  microsoft.provider = MailProvider::microsoft;
  microsoft.oauthCredentialId = "credential-secret";
  microsoft.username = "anna@firma.onmicrosoft.com";
  microsoft.senderName = "Anna";
  microsoft.oauthSendEnabled = true;
  microsoft.incoming = StoredIncoming{.folders = {"inbox"}, .lookbackDays = 30};
  auto separate = smtp_account("d");
  separate.outgoing->username = "smtp-user";
  separate.separateSmtpCredentials = false;
  // Passed on without settling the flags, so no account is a default and the sender id must be
  // written as null, not left out.
  const auto status = mail_accounts_status_of({.accounts = {send_only, receiving, microsoft, separate}});
  const std::string json = records::write_json(status);
  EXPECT_EQ(json.find("geheim"), std::string::npos);
  EXPECT_EQ(json.find("credential-secret"), std::string::npos);
  EXPECT_EQ(json.find("smtp-user"), std::string::npos);
  EXPECT_NE(json.find(R"("defaultSenderId":null)"), std::string::npos);

  const auto& a = status.accounts[0];
  EXPECT_FALSE(a.receiveEnabled);
  EXPECT_FALSE(a.imapHost);
  EXPECT_TRUE(a.folders.empty());
  EXPECT_FALSE(a.lastCheckedAt);
  // There is no incoming part to copy from, so this is the summary's own default.
  EXPECT_EQ(a.lookbackDays, 7);
  EXPECT_TRUE(a.sendEnabled);
  const auto& b = status.accounts[1];
  EXPECT_FALSE(b.sendEnabled);
  // With neither an SMTP part nor a sender name there is nothing to fill these from, and the login
  // name is used as an address only for Microsoft accounts.
  EXPECT_FALSE(b.fromName);
  EXPECT_FALSE(b.fromEmail);
  const auto& c = status.accounts[2];
  EXPECT_TRUE(c.sendEnabled);
  EXPECT_FALSE(c.smtpHost);
  EXPECT_FALSE(c.smtpSecurity);
  // A Microsoft account sends under its login name.
  EXPECT_EQ(c.fromEmail, microsoft.username);
  EXPECT_EQ(c.fromName, "Anna");
  EXPECT_EQ(c.lookbackDays, 30);
  // The flag decides, not the differing name: "smtp-user" stays hidden because separate
  // credentials are off.
  EXPECT_FALSE(status.accounts[3].smtpUsername);
}

}  // namespace
}  // namespace moraven::mail_accounts
