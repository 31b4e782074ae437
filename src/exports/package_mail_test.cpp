/*
 * Runs the two package mail commands through the application's dispatcher, with a real workspace,
 * a stored mail account and a local SMTP server in place of a provider. Each test stores bills,
 * invokes a command with JSON and then compares three things: the reply, the mails the server
 * spooled and the rows in accounting_exports. Attachments are unpacked with Python and tested with
 * 7z or unzip, so the archives are judged by programs other than the code that wrote them.
 */
#include "exports/package_mail.hpp"

#include <gtest/gtest.h>

#include <random>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "exports/test_support.hpp"
#include "i18n/translate.hpp"
#include "platform/folders/secret_store.hpp"
#include "records/json.hpp"
#include "smtp/test_server.hpp"
#include "storage/credential_store.hpp"

namespace moraven::exports {
// Declared here by hand so the fixture can register the export commands on its own application.
void register_commands(app::CommandRegistry& registry);

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;
using smtp::testing::ServerMode;
using smtp::testing::SmtpTestServer;

// A fixed seed gives the same bytes on every run, and different seeds give different files. Such
// bytes hardly shrink when compressed, so the size asked for is about the size the package grows
// by.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// The package mails of a year with bills, sent to a local SMTP server.
class AccountingPackageMail : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The folder is kept in a static member because
  // the credential store set up on it serves all the tests, while the other members are built anew
  // for each one.
  static void SetUpTestSuite() {
    config_ = std::make_unique<moraven::testing::TempDir>();
    (void)storage::init_credential_store_with(config_->path(), std::make_unique<platform::folders::MemorySecretStore>());
  }

  // The order matters: the server must exist before the lock, which needs its certificate as an
  // extra trust anchor, and before the account, which needs its port. EXPECT_TRUE is used at the
  // end because googletest's ASSERT macros cannot be used in a constructor.
  AccountingPackageMail() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(ws.shared());
    app.states().put(std::make_shared<document_share::DocumentShare>());
    store_profile(ws.storage());
    server = std::make_unique<SmtpTestServer>(ServerMode::tls);
    lock = std::make_shared<mail_accounts::MailAccountLock>(
        smtp::SmtpTransportOptions{.stepLimit = 10s, .extraTrustAnchor = server->ca()});
    app.states().put(lock);
    mail_accounts::StoredMailAccount account;
    account.id = "account-1";
    account.label = "Firma";
    account.username = "anna";
    account.sharedPassword = "geheim";
    account.outgoing = records::SmtpConfiguration{.host = "127.0.0.1", .port = server->port(),
                                                  .security = records::SmtpSecurity::tls, .username = "anna",
                                                  .password = "geheim", .fromName = "Anna Muster",
                                                  .fromEmail = "anna@firma.de"};
    account.defaultSender = true;
    EXPECT_TRUE(lock->save({.version = mail_accounts::kStoreVersion, .accounts = {account}}));
  }
  // Runs before the members are destroyed, so the application shuts down while the server, the
  // lock and the workspace still exist.
  ~AccountingPackageMail() override { app.shutdown(); }

  // `extra` is pasted in behind the body, inside the request object, so it must be empty or begin
  // with a comma. The recipient has a space on both sides, and the body holds both placeholders,
  // so tests can check the trimming and the part numbers.
  app::Reply send(const std::string& extra = "") {
    return app::invoke_command(
        app, "send_accounting_package",
        R"({"request":{"accountId":"account-1","period":"2025","fileName":"moraven-buchhaltung-2025.zip",)"
        R"("recipient":" berater@example.com ","subject":"Buchhaltung 2025","body":"Teil {teil} von {teile}")" +
            extra + "}}");
  }
  // A command that failed is reported together with its text; the reply must be JSON for value()
  // to succeed.
  static records::Value reply_of(const app::Reply& reply) {
    EXPECT_TRUE(reply.ok()) << reply.text();
    return records::parse_json(reply.text()).value();
  }
  // The attachment of a spooled mail, decoded by Python's mail reader.
  fs::path attachment_of(const std::string& mail, const std::string& name) {
    // The stream is a temporary that closes at the end of the statement, so the mail is completely
    // on disk before Python opens it.
    std::ofstream(dir.path() / "mail.eml", std::ios::binary) << mail;
    // Writes each part that has a file name into the test folder under that name. The path
    // returned below is built from the expected name, so a wrongly named attachment shows up as a
    // missing file in the check that follows.
    const std::string script =
        "import email,sys\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
        "for p in m.walk():\n"
        "  if p.get_filename(): open(sys.argv[2]+'/'+p.get_filename(),'wb').write(p.get_payload(decode=True))\n";
    std::ofstream(dir.path() / "parts.py") << script;
    EXPECT_EQ(run_quietly("python3 " + moraven::testing::shell_quoted((dir.path() / "parts.py").string()) + " " +
                          moraven::testing::shell_quoted((dir.path() / "mail.eml").string()) + " " +
                          moraven::testing::shell_quoted(dir.path().string())),
              0);
    return dir.path() / name;
  }
  std::size_t recorded_exports() {
    auto guard = ws.storage().lock_workspace_connection().value();
    // A count gives one row even for an empty table, so the result of step() needs no check.
    auto row = guard->prepare("SELECT count(*) FROM accounting_exports").value();
    (void)row.step();
    return static_cast<std::size_t>(row.integer(0).value());
  }

  static inline std::unique_ptr<moraven::testing::TempDir> config_;
  moraven::testing::TempWorkspace ws;
  moraven::testing::TempDir dir;
  app::Application app;
  std::unique_ptr<SmtpTestServer> server;
  std::shared_ptr<mail_accounts::MailAccountLock> lock;
};

// Follows the path of a package within the budget: no split is needed, the file name gets no part
// suffix and the trimmed recipient ends up in the path column.
TEST_F(AccountingPackageMail, a_package_that_fits_goes_as_one_protected_attachment_and_is_recorded_for_the_trimmed_recipient) {
  ASSERT_TRUE(server->running());
  store_paid_bill(ws, bill_id(1), "rechnung.pdf", "%PDF-1.4 Rechnung");
  const auto answer = reply_of(send(R"(,"password":"Steuer 2025","split":false)"));
  EXPECT_EQ(answer.find("parts")->as_unsigned(), 1u);
  EXPECT_EQ(answer.find("sent")->as_unsigned(), 1u);
  EXPECT_TRUE(answer.find("error")->is_null());
  // A SHA-256 digest has 32 bytes, hence 64 hex digits.
  EXPECT_EQ(answer.find("plan")->as_string().size(), 64u);
  ASSERT_TRUE(answer.find("review")->is_object());
  EXPECT_EQ(answer.find("review")->find("history")->as_array().size(), 1u);
  const auto mails = server->spooled();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("Teil 1 von 1"), std::string::npos);
  const fs::path zip = attachment_of(mails[0], "moraven-buchhaltung-2025.zip");
  EXPECT_EQ(run_quietly("7z t '-pSteuer 2025' " + moraven::testing::shell_quoted(zip.string())), 0);
  // The wrong password must fail as well; otherwise the check above would also pass for an archive
  // without protection.
  EXPECT_NE(run_quietly("7z t -pfalsch " + moraven::testing::shell_quoted(zip.string())), 0);
  auto guard = ws.storage().lock_workspace_connection().value();
  auto row = guard->prepare("SELECT path FROM accounting_exports").value();
  ASSERT_TRUE(row.step().value());
  EXPECT_EQ(row.text(0).value(), "berater@example.com");
}

// Sends the same package four times: without consent, with consent, from part 1 on and from part 2
// on. The package is built anew each time, so resuming works only because the digest stays equal
// between the builds.
TEST_F(AccountingPackageMail, a_large_package_is_split_only_when_agreed_and_resumes_after_the_parts_already_sent) {
  ASSERT_TRUE(server->running());
  // Two originals that do not compress, together above the 18 MiB of one mail.
  store_paid_bill(ws, bill_id(1), "a.pdf", random_bytes(9'800'000, 1));
  // Together 19,600,000 bytes against 18,874,368 in 18 MiB, while one file alone fits; hence two
  // parts.
  store_paid_bill(ws, bill_id(2), "b.pdf", random_bytes(9'800'000, 2));
  // No "split" in the request, so the answer names the two parts, and neither a mail nor a record
  // may follow.
  const auto refused = reply_of(send());
  EXPECT_EQ(refused.find("parts")->as_unsigned(), 2u);
  EXPECT_EQ(refused.find("sent")->as_unsigned(), 0u);
  EXPECT_EQ(refused.find("plan")->as_string(), "");
  EXPECT_TRUE(server->spooled().empty());
  EXPECT_EQ(recorded_exports(), 0u);

  const auto split = reply_of(send(R"(,"split":true)"));
  EXPECT_EQ(split.find("sent")->as_unsigned(), 2u);
  const std::string plan = split.find("plan")->as_string();
  auto mails = server->spooled();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(mails[1].find("Teil 2 von 2"), std::string::npos);
  const fs::path second = attachment_of(mails[1], "moraven-buchhaltung-2025-teil-2.zip");
  EXPECT_EQ(run_quietly("unzip -tq " + moraven::testing::shell_quoted(second.string())), 0);
  EXPECT_EQ(recorded_exports(), 1u);

  // The same plan after one part sends only the second; after both only records.
  const auto resumed = reply_of(send(R"(,"split":true,"fromPart":1,"plan":")" + plan + "\""));
  // `sent` counts from the first part of the plan, not from this request: one mail went out now,
  // yet the answer is 2. The server then holds 2 + 1 = 3 mails.
  EXPECT_EQ(resumed.find("sent")->as_unsigned(), 2u);
  EXPECT_EQ(server->spooled().size(), 3u);
  EXPECT_NE(server->spooled()[2].find("Teil 2 von 2"), std::string::npos);
  const auto recorded = reply_of(send(R"(,"split":true,"fromPart":2,"plan":")" + plan + "\""));
  EXPECT_EQ(recorded.find("sent")->as_unsigned(), 2u);
  EXPECT_EQ(server->spooled().size(), 3u);
  // The split, the resumed and the record-only request each recorded once; the refused one did
  // not.
  EXPECT_EQ(recorded_exports(), 3u);
}

// Covers the gap between the last mail and the recording, where a plain retry would mail the
// package a second time.
TEST_F(AccountingPackageMail, a_failed_recording_after_the_last_part_counts_every_part_so_a_retry_only_records) {
  ASSERT_TRUE(server->running());
  store_paid_bill(ws, bill_id(1), "rechnung.pdf", "%PDF-1.4 Rechnung");
  {
    // The trigger makes each insert fail, so the mail goes out and only the recording breaks. The
    // block releases the connection before the command runs.
    auto guard = ws.storage().lock_workspace_connection().value();
    ASSERT_TRUE(guard->execute("CREATE TRIGGER refuse_exports BEFORE INSERT ON accounting_exports "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  const auto failed = reply_of(send());
  EXPECT_TRUE(failed.find("review")->is_null());
  EXPECT_EQ(failed.find("parts")->as_unsigned(), 1u);
  EXPECT_EQ(failed.find("sent")->as_unsigned(), 1u);
  EXPECT_TRUE(failed.find("error")->is_string());
  const std::string plan = failed.find("plan")->as_string();
  EXPECT_EQ(server->spooled().size(), 1u);
  {
    auto guard = ws.storage().lock_workspace_connection().value();
    ASSERT_TRUE(guard->execute("DROP TRIGGER refuse_exports"));
  }
  // One part of one is already sent, so the loop would start at part 2, runs zero times and leaves
  // the recording alone to be done.
  const auto retried = reply_of(send(R"(,"fromPart":1,"plan":")" + plan + "\""));
  EXPECT_TRUE(retried.find("review")->is_object());
  EXPECT_EQ(server->spooled().size(), 1u);
  EXPECT_EQ(recorded_exports(), 1u);
}

// Each request has a single fault, a bad recipient with a known account and then the reverse, so
// each error text belongs to its own check. Both checks come before the package is built, which is
// why no bill is stored.
TEST_F(AccountingPackageMail, an_invalid_recipient_or_an_unknown_account_sends_nothing) {
  const auto bad = app::invoke_command(
      app, "send_accounting_package",
      R"({"request":{"accountId":"account-1","period":"2025","fileName":"p.zip","recipient":"kein empfaenger","subject":"S","body":"B"}})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.text(), i18n::translate("core-mail.addressInvalid"));
  const auto gone = app::invoke_command(
      app, "send_accounting_package",
      R"({"request":{"accountId":"nobody","period":"2025","fileName":"p.zip","recipient":"a@b.de","subject":"S","body":"B"}})");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.text(), i18n::translate("core-mail.senderGone"));
  EXPECT_TRUE(server->spooled().empty());
}

// The counterpart to sending: the file must lie below the data folder under its own name, open
// with the password, and the recipient is recorded with its spaces.
TEST_F(AccountingPackageMail, prepare_stages_the_protected_package_and_records_the_recipient_as_given) {
  const fs::path data = dir.path() / "data";
  const char* before = std::getenv("XDG_DATA_HOME");
  // Copied into a string because the pointer from getenv may no longer hold after setenv.
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  store_paid_bill(ws, bill_id(1), "rechnung.pdf", "%PDF-1.4 Rechnung");
  const auto reply = app::invoke_command(
      app, "prepare_accounting_package_mail",
      R"({"period":"2025","fileName":"moraven-buchhaltung-2025.zip","recipient":" berater@example.com ","subject":"S","body":"B","password":"pw"})");
  // Restored before the first assertion: a failing ASSERT leaves the test at once, and the changed
  // variable would reach the tests after it.
  if (kept) {
    ::setenv("XDG_DATA_HOME", kept->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  const auto paths = reply_of(reply);
  ASSERT_EQ(paths.as_array().size(), 1u);
  const fs::path staged = paths.as_array()[0].as_string();
  EXPECT_EQ(staged.filename(), "moraven-buchhaltung-2025.zip");
  EXPECT_TRUE(staged.string().starts_with((data / "de.moraven.organizer" / "mail-drafts" / "share-").string()));
  EXPECT_EQ(run_quietly("7z t -ppw " + moraven::testing::shell_quoted(staged.string())), 0);
  auto guard = ws.storage().lock_workspace_connection().value();
  auto row = guard->prepare("SELECT path FROM accounting_exports").value();
  ASSERT_TRUE(row.step().value());
  EXPECT_EQ(row.text(0).value(), " berater@example.com ");
}

}  // namespace
}  // namespace moraven::exports
