/*
 * Runs the import end to end: mails are delivered to a local IMAP server, the scan_mail_import
 * command is invoked through the dispatcher, and the tests check its report, the mail import log
 * and the stored account. The credential store is set up once for the suite, while server,
 * workspace and application are new for each test. An account has to be stored before a scan, and
 * a second scan in the same test starts from the position that the first one saved.
 */
#include "mail_import/import_run.hpp"

#include <gtest/gtest.h>

#include <span>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/payload_bytes.hpp"
#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "imap/test_server.hpp"
#include "invoice_import/test_e_invoices.hpp"
#include "invoice_import/test_pdf.hpp"
#include "mail_log/import_log.hpp"
#include "platform/folders/secret_store.hpp"
#include "storage/credential_store.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::mail_import {
// Declared outside the unnamed namespace below, because a declaration in there would name a
// different function with internal linkage and fail to link.
void register_commands(app::CommandRegistry& registry);

namespace {

using invoice_import::testing_support::kUblInvoice;
using invoice_import::testing_support::TestPdf;
using invoice_import::testing_support::xrechnung_cii;

std::string base64(const std::string& bytes) {
  return app::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The mark goes into the PDF's bytes, so mails given different marks carry different documents.
std::string pdf_with(const std::string& mark) {
  TestPdf pdf;
  pdf.add("<< /Mark (" + mark + ") >>");
  return pdf.build();
}

// For message/rfc822 only `bytes` is used: supplier_mail writes neither a name nor base64 for an
// attached mail.
struct Attachment {
  std::string type;
  std::string name;
  std::string bytes;
};

// A mail from a supplier with a short text and the attachments.
std::string supplier_mail(const std::string& subject, const std::vector<Attachment>& attachments) {
  std::string mail = "From: Lieferant GmbH <rechnung@lieferant.de>\r\nTo: anna@firma.de\r\nSubject: " + subject +
                     "\r\nMessage-ID: <" + subject.substr(0, 8) + "@lieferant.de>\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"grenze\"\r\n\r\n"
                     "--grenze\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nGuten Tag, anbei.\r\n";
  for (const auto& a : attachments) {
    if (a.type == "message/rfc822") {
      mail += "--grenze\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n" + a.bytes + "\r\n";
    } else {
      mail += "--grenze\r\nContent-Type: " + a.type + "; name=\"" + a.name +
              "\"\r\nContent-Disposition: attachment; filename=\"" + a.name +
              "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64(a.bytes) + "\r\n";
    }
  }
  return mail + "--grenze--\r\n";
}

// Holds one server, workspace and application per test. The command finds the workspace and the
// account lock through the application's states, so both are put there before any scan.
class MailImportRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory is kept in a static member because the credential store set up with it serves
    // every test of the suite.
    config_ = std::make_unique<moraven::testing::TempDir>();
    (void)storage::init_credential_store_with(config_->path(), std::make_unique<platform::folders::MemorySecretStore>());
  }
  // The credential store outlives a single test, so the accounts stored by the previous one are
  // deleted first; WithoutAReceivingAccountTheRunFails depends on it.
  MailImportRun() : app(app::RuntimeOptions{1, 2}) {
    (void)storage::delete_credential(std::string(mail_accounts::kStoreService), std::string(mail_accounts::kStoreAccount));
    register_commands(app.commands());
    app.states().put(workspace.shared());
    // The server's own CA is given as an extra trust anchor, so that the client accepts the test
    // server's certificate.
    lock = std::make_shared<mail_accounts::MailAccountLock>(
        smtp::SmtpTransportOptions{}, std::nullopt, imap::ImapOptions{.extraTrustAnchor = server.ca(), .timeScale = 0.25});
    app.states().put(lock);
  }
  ~MailImportRun() override { app.shutdown(); }

  // Stores a single account without any cursor, so the first scan has no position to start from.
  // The default password is the one the server accepts. A failed ASSERT here leaves only this
  // helper, not the calling test.
  void store_account(const std::string& password = "geheim") {
    mail_accounts::StoredMailAccount account;
    account.id = "konto-1";
    account.label = "Firma";
    account.username = "anna";
    account.sharedPassword = password;
    account.incoming = mail_accounts::StoredIncoming{.host = "127.0.0.1", .port = server.port(), .folders = {"INBOX"}};
    ASSERT_TRUE(lock->save({.accounts = {account}}));
  }
  // Expects the command itself to succeed even when an account failed, since such failures come
  // back in the report's `errors`.
  MailImportReport scan() {
    const auto reply = app::invoke_command(app, "scan_mail_import", R"({"manual":true})");
    EXPECT_TRUE(reply.ok()) << reply.text();
    return records::read_json<MailImportReport>(reply.text()).value();
  }
  // The guard is a named variable so that the connection stays locked until the log has been read.
  records::MailImportLog log() {
    auto guard = workspace.storage().lock_workspace_connection().value();
    return mail_log::load_mail_import_log(guard.connection()).value();
  }

  static inline std::unique_ptr<moraven::testing::TempDir> config_;
  // The order of these members matters: the constructor reads server.ca() for the lock, and
  // destruction in reverse order ends the application before the workspace and the server it works
  // with.
  imap::testing::DovecotServer server;
  moraven::testing::TempWorkspace workspace;
  app::Application app;
  std::shared_ptr<mail_accounts::MailAccountLock> lock;
};

// Six mails give five receipts: a plain PDF, a PDF with an embedded invoice, an XML invoice whose
// PDF copy is dropped, a PDF inside a forwarded mail and one with a very long name. The sixth mail
// gives none.
TEST_F(MailImportRun, TheInvoicesOfAnInboxBecomeReceiptsOnceAndTheRunIsLogged) {
  ASSERT_TRUE(server.running());
  store_account();
  TestPdf zugferd;
  zugferd.attach("factur-x.xml", xrechnung_cii());
  const std::string long_name = std::string(300, 'r') + ".pdf";
  const std::string forwarded = supplier_mail("Weitergeleitete Rechnung", {{"application/pdf", "innen.pdf", pdf_with("innen")}});
  // Together with the loop this makes ten message/rfc822 headers in a row, each wrapping the next.
  // The mail must count as scanned and must not turn into an error of the run.
  std::string nested_too_deep = "Subject: tief\r\nContent-Type: message/rfc822\r\n\r\n";
  for (int i = 0; i < 9; ++i) nested_too_deep += "Content-Type: message/rfc822\r\n\r\n";
  ASSERT_TRUE(server.deliver(supplier_mail("Rechnung 2026-17", {{"application/pdf", "Rechnung 2026-17.pdf", pdf_with("a")}})));
  ASSERT_TRUE(server.deliver(supplier_mail("Rechnung ZUGFeRD", {{"application/pdf", "zugferd.pdf", zugferd.build()}})));
  ASSERT_TRUE(server.deliver(supplier_mail("XRechnung 5", {{"application/xml", "xrechnung.xml", kUblInvoice},
                                                           {"application/pdf", "ansicht.pdf", pdf_with("ansicht")}})));
  ASSERT_TRUE(server.deliver(supplier_mail("WG: Rechnung", {{"message/rfc822", "", forwarded}})));
  ASSERT_TRUE(server.deliver(supplier_mail("Langer Name", {{"application/pdf", long_name, pdf_with("lang")}})));
  ASSERT_TRUE(server.deliver(nested_too_deep));

  const auto first = scan();
  EXPECT_TRUE(first.errors.empty()) << ::testing::PrintToString(first.errors);
  EXPECT_EQ(first.messagesScanned, 6U);
  EXPECT_GE(first.ignoredItems, 1U);
  std::vector<std::string> names;
  for (const auto& receipt : first.receipts) names.push_back(receipt.originalFileName.value_or(""));
  ASSERT_EQ(first.receipts.size(), 5U) << ::testing::PrintToString(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "ansicht.pdf"), 0) << "the PDF beside an XRechnung stays out";
  EXPECT_EQ(std::count(names.begin(), names.end(), "innen.pdf"), 1);
  // 300 letters are cut to 176, which with ".pdf" makes a name of 180 characters.
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(176, 'r') + ".pdf"), 1);

  const auto logged = log();
  ASSERT_EQ(logged.accounts.size(), 1U);
  EXPECT_EQ(logged.accounts[0].imported, 5U);
  EXPECT_FALSE(logged.accounts[0].error);
  // Only the mails that brought a receipt are expected here: five of the six scanned.
  EXPECT_EQ(logged.mails.size(), 5U);
  EXPECT_TRUE(lock->load().value().accounts[0].incoming->lastCheckedAt);

  // The next run reads from the stored position: nothing comes twice.
  const auto second = scan();
  EXPECT_TRUE(second.receipts.empty());
  EXPECT_EQ(second.messagesScanned, 0U);
  // This subject leads to the same Message-ID as two mails of the first run, and the mail must be
  // imported all the same.
  ASSERT_TRUE(server.deliver(supplier_mail("Rechnung 2026-18", {{"application/pdf", "neu.pdf", pdf_with("neu")}})));
  const auto third = scan();
  ASSERT_EQ(third.receipts.size(), 1U);
  EXPECT_EQ(third.messagesScanned, 1U);
}

// A wrong password must not fail the command or move the account on: with no cursor and no check
// time stored, a later run can still read the waiting mail.
TEST_F(MailImportRun, AnAccountThatCannotSignInIsReportedLoggedAndLeftWhereItWas) {
  ASSERT_TRUE(server.running());
  store_account("falsch");
  ASSERT_TRUE(server.deliver(supplier_mail("Rechnung 1", {{"application/pdf", "r.pdf", pdf_with("r")}})));
  const auto report = scan();
  ASSERT_EQ(report.errors.size(), 1U);
  // The report puts the account's label in front of the message, while the log entry below holds
  // the message alone.
  EXPECT_EQ(report.errors[0], "Firma: " + i18n::translate("core-mail.imapLoginFailed"));
  const auto logged = log();
  ASSERT_EQ(logged.accounts.size(), 1U);
  EXPECT_EQ(logged.accounts[0].error, i18n::translate("core-mail.imapLoginFailed"));
  const auto stored = lock->load().value().accounts[0].incoming;
  EXPECT_TRUE(stored->cursors.empty());
  EXPECT_FALSE(stored->lastCheckedAt);
}

// With no account at all the command itself fails, unlike a failed sign-in, and no mail is logged.
TEST_F(MailImportRun, WithoutAReceivingAccountTheRunFails) {
  const auto reply = app::invoke_command(app, "scan_mail_import", R"({"manual":false})");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.text(), i18n::translate("core-mail.noReceivingAccount"));
  EXPECT_TRUE(log().mails.empty());
}

}  // namespace
}  // namespace moraven::mail_import
