/*
 * Tests the import log through a real workspace database and the "mail_import_log" command. Most
 * tests put a raw JSON text into the setting, run the command or the pruning, and then compare the
 * reply or the stored text. Appending a run is not exercised here.
 */
#include "mail_log/import_log.hpp"

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "database/settings.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::mail_log {
// The fixture calls this so that ask() can reach the command by its name.
void register_commands(app::CommandRegistry& registry);

namespace {

// Gives each test its own workspace and application, so no log carries over. The workspace is
// declared first: it exists when the constructor shares it with the application, and it is
// destroyed after the application.
class ImportLog : public ::testing::Test {
 protected:
  ImportLog() : app(app::RuntimeOptions{1, 1}) {
    register_commands(app.commands());
    app.states().put(workspace.shared());
  }
  ~ImportLog() override { app.shutdown(); }

  // The guard ends with the function, which frees the connection for the command or pruning that
  // follows.
  void store(const std::string& text) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(database::write_setting(guard.connection(), kImportLogKey, text));
  }
  // Returns nullopt when nothing was ever written, which the tests need to tell "no write" from
  // "an empty log written".
  std::optional<std::string> stored() {
    auto guard = workspace.storage().lock_workspace_connection().value();
    return database::read_setting(guard.connection(), kImportLogKey).value();
  }
  app::Reply ask() { return app::invoke_command(app, "mail_import_log", "{}"); }

  moraven::testing::TempWorkspace workspace;
  app::Application app;
};

const std::string empty_log = R"({"accounts":[],"mails":[]})";

TEST_F(ImportLog, WithoutALogOrWithADamagedOneTheCommandAnswersTheEmptyLog) {
  EXPECT_EQ(ask().text(), empty_log);
  // Three kinds of damage: no JSON at all, a log without its "mails" list, and a mail without
  // "checkedAt". One bad mail is enough to make the whole log read as empty.
  for (const std::string& damaged : {std::string("not json"), std::string(R"({"accounts":[]})"),
                                     std::string(R"({"accounts":[],"mails":[{"id":"m","accountId":"a"}]})")}) {
    store(damaged);
    const auto reply = ask();
    ASSERT_TRUE(reply.ok()) << reply.text();
    EXPECT_EQ(reply.text(), empty_log) << damaged;
  }
}

TEST_F(ImportLog, MissingListsReadAsEmptyAndAbsentOptionalKeysAreLeftOut) {
  // The unknown key "later" is accepted but not returned, the absent "error" stays absent, and the
  // mail's missing lists come back as [].
  store(R"({"accounts":[{"accountId":"a","checkedAt":"2026-01-01T00:00:00Z","messagesScanned":3,"imported":1,)"
        R"("duplicates":0,"ignoredItems":2,"later":true}],)"
        R"("mails":[{"id":"m","accountId":"a","checkedAt":"2026-01-01T00:00:00Z"}]})");
  EXPECT_EQ(ask().text(),
            R"({"accounts":[{"accountId":"a","checkedAt":"2026-01-01T00:00:00Z","messagesScanned":3,"imported":1,)"
            R"("duplicates":0,"ignoredItems":2}],)"
            R"("mails":[{"id":"m","accountId":"a","checkedAt":"2026-01-01T00:00:00Z","documents":[],"signals":[]}]})");
}

TEST_F(ImportLog, PruningRemovesTheAccountsRecordsAndKeepsTheOrderOfTheRest) {
  const std::string mail = R"({"id":"ID","accountId":"ACC","checkedAt":"2026-01-01T00:00:00Z",)"
                           R"("signals":[{"receiptId":"r","label":"Rechnung 1","bounced":true}]})";
  // The search is case-sensitive, so it finds the capital placeholders and not the keys "id" and
  // "accountId".
  auto logged = [&](std::string id, std::string account) {
    std::string m = mail;
    m.replace(m.find("ID"), 2, id);
    m.replace(m.find("ACC"), 3, account);
    return m;
  };
  store(R"({"accounts":[{"accountId":"a","checkedAt":"t","messagesScanned":0,"imported":0,"duplicates":0,)"
        R"("ignoredItems":0,"error":"x"},{"accountId":"b","checkedAt":"t","messagesScanned":0,"imported":0,)"
        R"("duplicates":0,"ignoredItems":0}],"mails":[)" +
        logged("1", "b") + "," + logged("2", "a") + "," + logged("3", "b") + "]}");
  ASSERT_TRUE(prune_account_import_log(workspace.storage(), "a"));
  const auto log = records::read_json<records::MailImportLog>(*stored()).value();
  ASSERT_EQ(log.accounts.size(), 1u);
  EXPECT_EQ(log.accounts[0].accountId, "b");
  ASSERT_EQ(log.mails.size(), 2u);
  EXPECT_EQ(log.mails[0].id, "1");
  EXPECT_EQ(log.mails[1].id, "3");
  // The stored signals have no such key, and rewriting the log must not add one, not even as null.
  EXPECT_EQ(stored()->find("decision"), std::string::npos);
}

TEST_F(ImportLog, PruningAnAccountWithoutRecordsWritesNothing) {
  ASSERT_TRUE(prune_account_import_log(workspace.storage(), "a"));
  EXPECT_EQ(stored(), std::nullopt);
  // An unreadable text holds no records to remove, so it must survive byte for byte instead of
  // being replaced by an empty log.
  store("damaged");
  ASSERT_TRUE(prune_account_import_log(workspace.storage(), "a"));
  EXPECT_EQ(stored(), "damaged");
}

}  // namespace
}  // namespace moraven::mail_log
