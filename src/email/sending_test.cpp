/*
 * Runs the send_invoice_email and send_plain_mail commands through an application object against
 * an SMTP server on the loopback address, then compares the replies, the spooled messages and the
 * dispatch log. The fixture's constructor stores one receipt with its PDF; each test then calls
 * start() to bring up the server and save an account pointing at its port, and only after that
 * sends. Invoice mails carry an idempotency key, under which the log keeps a status of accepted,
 * unsent or uncertain that later requests are held against. Plain mails carry no key and leave the
 * log empty.
 */
#include "email/sending.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "email/dispatch_log.hpp"
#include "i18n/translate.hpp"
#include "invoice_import/test_pdf.hpp"
#include "mail_message/test_support.hpp"
#include "platform/folders/secret_store.hpp"
#include "receipts/rows.hpp"
#include "smtp/test_server.hpp"
#include "storage/credential_store.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::email {
void register_commands(app::CommandRegistry& registry);

namespace {

namespace fs = std::filesystem;
using invoice_import::testing_support::TestPdf;
using invoice_import::testing_support::xrechnung_cii;
using smtp::testing::ServerMode;
using smtp::testing::SmtpTestServer;
using namespace std::chrono_literals;

// An invoice mail sent through a mail account to a local SMTP server.
class SendingMail : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one credential store. The folder is a static
  // member because no fixture object exists yet at this point.
  static void SetUpTestSuite() {
    config_ = std::make_unique<moraven::testing::TempDir>();
    (void)storage::init_credential_store_with(config_->path(), std::make_unique<platform::folders::MemorySecretStore>());
  }

  // Called by each test instead of the constructor, since mode and script differ and ASSERT macros
  // cannot be used in a constructor. The script maps an SMTP step to the server's behaviour there,
  // such as "RCPT" to a 550 reply or "END" to a dropped connection.
  void start(ServerMode mode = ServerMode::tls, const std::map<std::string, std::string>& script = {}) {
    server = std::make_unique<SmtpTestServer>(mode, script);
    ASSERT_TRUE(server->running());
    // The server's CA is passed as an extra trust anchor so that its certificate can be verified,
    // and the step limit keeps a silent server from holding a test up for long.
    lock = std::make_shared<mail_accounts::MailAccountLock>(
        smtp::SmtpTransportOptions{.stepLimit = 3s, .extraTrustAnchor = server->ca()});
    app.states().put(lock);
    mail_accounts::StoredMailAccount account;
    // Must match the accountId that the request texts name; the unknown-account test relies on
    // "nobody" not being stored.
    account.id = "account-1";
    account.label = "Firma";
    account.username = "anna";
    account.sharedPassword = "geheim";
    account.outgoing = records::SmtpConfiguration{
        .host = "127.0.0.1", .port = server->port(), .security = mode == ServerMode::tls ? records::SmtpSecurity::tls
                                                                                          : records::SmtpSecurity::startTls,
        .username = "anna", .password = "geheim", .fromName = "Anna Muster", .fromEmail = "anna@firma.de"};
    account.defaultSender = true;
    ASSERT_TRUE(lock->save({.version = mail_accounts::kStoreVersion, .accounts = {account}}));
  }

  // The PDF has the invoice XML embedded as factur-x.xml, which lets a request with
  // "xrechnung":true attach it as a file of its own.
  SendingMail() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(workspace.shared());
    TestPdf pdf;
    pdf.attach("factur-x.xml", xrechnung_cii());
    invoice_pdf = pdf.build();
    invoice_id = stored_invoice(invoice_pdf);
  }
  // Shuts the application down while the server, the lock and the workspace still exist, since
  // members are destroyed only after this body has run.
  ~SendingMail() override { app.shutdown(); }

  // Writes the PDF first and then the row that points to it, and returns the new receipt's id. The
  // invoice number set here reappears in the attachment names the first test expects.
  std::string stored_invoice(const std::string& bytes) {
    records::Receipt r;
    r.id = database::new_uuid_v4();
    r.kind = "income";
    r.vendor = "Kunde";
    r.invoiceDate = "2026-05-02";
    r.invoiceNumber = "RE-2026-7";
    r.taxCase = "standard";
    r.currency = "EUR";
    r.category = "Dienstleistung";
    r.status = "Abgelegt";
    r.createdAt = "2026-05-02T10:00:00+00:00";
    r.invoiceData = records::parse_json("{}").value();
    r.mimeType = "application/pdf";
    const fs::path file = workspace.root() / "originals" / "generated" / (r.id + ".pdf");
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the row is written.
    std::ofstream(file, std::ios::binary) << bytes;
    r.originalPath = file.string();
    auto guard = workspace.storage().lock_workspace_connection().value();
    EXPECT_TRUE(receipts::write_receipt_row(guard.connection(), r, std::nullopt));
    return r.id;
  }

  // The key and the extra text are inserted unescaped, so both must already be valid inside JSON.
  // The extra text lands in the inner request object behind the last field and therefore has to
  // begin with a comma, as in ,"repeat":true. The spaces around the recipient are deliberate: the
  // envelope check expects them trimmed.
  std::string request(const std::string& key, const std::string& extra = "") const {
    return R"({"request":{"idempotencyKey":")" + key + R"(","accountId":"account-1","receiptId":")" + invoice_id +
           R"(","recipient":" kunde@example.com ","subject":"Rechnung RE-2026-7","body":"Guten Tag,\nanbei die Rechnung.","xrechnung":true)" +
           extra + "}}";
  }
  app::Reply send(const std::string& key, const std::string& extra = "") {
    return app::invoke_command(app, "send_invoice_email", request(key, extra));
  }
  // Reads the log anew from the database on each call and gives the connection back on return,
  // before the test sends again.
  DispatchLog log() {
    auto guard = workspace.storage().lock_workspace_connection().value();
    return load_dispatch_log(guard.connection()).value();
  }

  static inline std::unique_ptr<moraven::testing::TempDir> config_;
  moraven::testing::TempWorkspace workspace;
  app::Application app;
  std::unique_ptr<SmtpTestServer> server;
  std::shared_ptr<mail_accounts::MailAccountLock> lock;
  std::string invoice_pdf, invoice_id;
  const std::string key = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // Stands for a second attempt at the same content under a new key.
  const std::string other_key = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
};

TEST_F(SendingMail, AnInvoiceMailArrivesWithItsPdfAndEInvoiceAndTheDispatchLogRecordsIt) {
  start();
  const auto reply = send(key);
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto result = records::read_json<records::EmailSendResult>(reply.text()).value();
  EXPECT_EQ(result.channel, "smtp");

  const auto mails = server->spooled();
  ASSERT_EQ(mails.size(), 1u);
  // The sender comes from the account's fromEmail, the recipient from the request without its
  // spaces.
  EXPECT_EQ(server->envelope(0), R"({"from": "anna@firma.de", "to": ["kunde@example.com"]})");
  const auto read = mail_message::testing::read_mail(mails[0]);
  // The message id is built from the idempotency key, so it is known before anything is sent.
  EXPECT_EQ(read.messageId, "<" + key + "@mail.moraven.local>");
  EXPECT_EQ(read.subject, "Rechnung RE-2026-7");
  // The container counts as part 0 and the text as part 1, which puts the PDF at index 2 and the
  // XML at index 3.
  EXPECT_EQ(mail_message::testing::part_types(read),
            (std::vector<std::string>{"multipart/mixed", "text/plain", "application/pdf", "application/xml"}));
  EXPECT_EQ(read.parts[2].fileName, "Dokument_RE-2026-7.pdf");
  EXPECT_EQ(read.parts[2].content, invoice_pdf);
  EXPECT_EQ(read.parts[3].fileName, "RE-2026-7.xml");
  EXPECT_EQ(read.parts[3].content, xrechnung_cii());

  const auto record = log().at(key);
  EXPECT_EQ(record.status, "accepted");
  EXPECT_EQ(record.result, result);
  EXPECT_EQ(record.fingerprint.size(), 64u);

  // The same request again answers the first result and sends nothing.
  const auto again = send(key);
  ASSERT_TRUE(again.ok()) << again.text();
  EXPECT_EQ(again.text(), reply.text());
  EXPECT_EQ(server->spooled().size(), 1u);
}

// The 550 answer to RCPT comes before any message data, so the mail certainly did not go out; that
// is why the status is unsent and not uncertain.
TEST_F(SendingMail, ARefusedRecipientLeavesTheDispatchUnsentSoItMaySendAgain) {
  start(ServerMode::tls, {{"RCPT", "550 5.1.1 unknown user"}});
  const auto reply = send(key);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), i18n::translate("core-mail.smtpRejected"));
  EXPECT_EQ(log().at(key).status, "unsent");
  // The unsent record holds an empty fingerprint, where the accepted one in the test above has 64
  // characters.
  EXPECT_EQ(log().at(key).fingerprint, "");
  EXPECT_TRUE(server->spooled().empty());
}

// The connection drops once the message data has been sent, so the client cannot know whether the
// server took the mail. The second request uses another key, which shows that the block follows
// the content and not the key.
TEST_F(SendingMail, ABreakAfterTheMessageDataBlocksTheSameContentUntilTheUserConfirmsItDidNotArrive) {
  start(ServerMode::tls, {{"END", "drop"}});
  const auto reply = send(key);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), i18n::translate("core-mail.smtpUncertain"));
  EXPECT_EQ(log().at(key).status, "uncertain");
  const auto blocked = send(other_key);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.text(), i18n::translate("core-mail.dispatchUnconfirmed"));
  // The blocked request leaves no record of its own.
  EXPECT_FALSE(log().contains(other_key));

  // The new server has no script and brings its own port and CA. The stored account therefore gets
  // the new port, and a new lock with the new trust anchor replaces the old one; the accounts are
  // loaded through the old lock before it goes.
  server = std::make_unique<SmtpTestServer>(ServerMode::tls);
  auto store = lock->load().value();
  store.accounts[0].outgoing->port = server->port();
  lock = std::make_shared<mail_accounts::MailAccountLock>(
      smtp::SmtpTransportOptions{.stepLimit = 3s, .extraTrustAnchor = server->ca()});
  app.states().put(lock);
  ASSERT_TRUE(lock->save(store));
  const auto confirmed = send(other_key, R"(,"confirmedUnsent":true)");
  ASSERT_TRUE(confirmed.ok()) << confirmed.text();
  // Confirming removes the uncertain record, so the content is logged once, under the key that
  // sent it.
  EXPECT_FALSE(log().contains(key));
  EXPECT_EQ(log().at(other_key).status, "accepted");
  EXPECT_EQ(server->spooled().size(), 1u);
}

TEST_F(SendingMail, AFailedCompositionLeavesAnUnsentRecordThatARepeatMaySendUnder) {
  start();
  // Written out because request() has a fixed, valid subject; a subject of one space counts as
  // invalid.
  const auto empty_subject = app::invoke_command(
      app, "send_invoice_email",
      R"({"request":{"idempotencyKey":")" + key + R"(","accountId":"account-1","receiptId":")" + invoice_id +
          R"(","recipient":"kunde@example.com","subject":" ","body":"b","xrechnung":false}})");
  ASSERT_FALSE(empty_subject.ok());
  EXPECT_EQ(empty_subject.text(), i18n::translate("core-mail.subjectInvalid"));
  EXPECT_EQ(log().at(key).status, "unsent");

  // A repeat needs a record under its own key. The log knows nothing of this one, so the request
  // is refused although its content is valid.
  const auto unknown = send(other_key, R"(,"repeat":true)");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.text(), i18n::translate("core-mail.dispatchUnconfirmed"));

  // The same key now moves from unsent to accepted, even though the subject and body differ from
  // the failed attempt.
  const auto repeated = send(key, R"(,"repeat":true)");
  ASSERT_TRUE(repeated.ok()) << repeated.text();
  EXPECT_EQ(log().at(key).status, "accepted");
  EXPECT_EQ(server->spooled().size(), 1u);
}

// Unlike the recipient, the key is not trimmed: a space in front makes it invalid, and nothing
// reaches the server.
TEST_F(SendingMail, AKeyWithALeadingSpaceIsRefusedByTheDispatchLog) {
  start();
  const auto reply = send(" " + key);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), i18n::translate("core-mail.dispatchIdInvalid"));
  EXPECT_TRUE(server->spooled().empty());
}

// Only the account id is wrong here. The failure is still recorded under the key, with the same
// status as a failed composition.
TEST_F(SendingMail, AnUnknownAccountIsGoneAndTheKeyIsLoggedUnsent) {
  start();
  const auto reply = app::invoke_command(
      app, "send_invoice_email",
      R"({"request":{"idempotencyKey":")" + key + R"(","accountId":"nobody","receiptId":")" + invoice_id +
          R"(","recipient":"kunde@example.com","subject":"s","body":"b","xrechnung":false}})");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), i18n::translate("core-mail.senderGone"));
  EXPECT_EQ(log().at(key).status, "unsent");
}

// The same text sent twice gives two mails with different message ids, since there is no key to
// recognise a repeat by. Without an html field the mail is a single text/plain part with no
// multipart container.
TEST_F(SendingMail, PlainMailsSendEveryTimeAndRecordNothing) {
  start(ServerMode::startTls);
  const std::string plain =
      R"({"request":{"accountId":"account-1","recipient":"berater@example.com","subject":"Frage","body":"Hallo"}})";
  for (int i = 0; i < 2; ++i) {
    const auto reply = app::invoke_command(app, "send_plain_mail", plain);
    ASSERT_TRUE(reply.ok()) << reply.text();
    EXPECT_EQ(reply.text(), "null");
  }
  const auto mails = server->spooled();
  ASSERT_EQ(mails.size(), 2u);
  const auto read = mail_message::testing::read_mail(mails[0]);
  EXPECT_EQ(mail_message::testing::part_types(read), (std::vector<std::string>{"text/plain"}));
  EXPECT_NE(read.messageId, mail_message::testing::read_mail(mails[1]).messageId);
  EXPECT_TRUE(log().empty());
}

// The same break that leaves an uncertain record for an invoice mail is reported here only in the
// reply.
TEST_F(SendingMail, APlainMailWhoseSendingEndsUncertainAnswersThatText) {
  start(ServerMode::tls, {{"END", "drop"}});
  const auto reply = app::invoke_command(
      app, "send_plain_mail",
      R"({"request":{"accountId":"account-1","recipient":"berater@example.com","subject":"Frage","body":"Hallo","html":"<p>Hallo</p>"}})");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), i18n::translate("core-mail.smtpUncertain"));
  EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace moraven::email
