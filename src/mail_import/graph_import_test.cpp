/*
 * Runs the mail import against the local Graph fake and checks the receipts, the saved account
 * state, the import log and the requests made. A test typically describes a mailbox as JSON
 * through fake.control, saves an account with store_account and starts the registered command with
 * scan; a later scan goes on from the links and markers the earlier one saved. The control calls
 * build on each other: store_account adds the accepted token without disturbing the mailbox set
 * before it. One test calls the attachment fetch directly instead.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <thread>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "app/payload_bytes.hpp"
#include "app/wake_signal.hpp"
#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "invoice_import/test_e_invoices.hpp"
#include "invoice_import/test_pdf.hpp"
#include "mail_graph/test_support.hpp"
#include "mail_import/graph_message.hpp"
#include "mail_import/graph_scan.hpp"
#include "mail_import/import_run.hpp"
#include "mail_log/import_log.hpp"
#include "storage/files.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::mail_import {
void register_commands(app::CommandRegistry& registry);

namespace {

using invoice_import::testing_support::kUblInvoice;
using invoice_import::testing_support::TestPdf;

std::string base64(const std::string& bytes) {
  return app::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// JSON quoting with escapes, so mail sources with line breaks and quotes fit into the control
// text.
std::string quoted(const std::string& text) { return records::write_json(text); }
std::string graph_failure_text(long status) { return mail_graph::graph_api_error("Microsoft Graph", status); }

// The mark gives each PDF its own bytes; equal files would be reported as duplicates.
std::string pdf_with(const std::string& mark) {
  TestPdf pdf;
  pdf.add("<< /Mark (" + mark + ") >>");
  return pdf.build();
}

// A delta entry from the supplier to Anna.
std::string message(const std::string& id, bool attachments, const std::string& extra = "") {
  // Yields one member, "id": {...}, without outer braces, so callers join several with commas
  // inside "messages". It holds no subject.
  return quoted(id) + ": {\"id\": " + quoted(id) + ", \"receivedDateTime\": \"2099-01-01T10:00:00Z\", " +
         "\"isRead\": false, \"hasAttachments\": " + (attachments ? "true" : "false") +
         ", \"internetMessageId\": \"<" + id + "@lieferant.de>\", " +
         "\"from\": {\"emailAddress\": {\"name\": \"Lieferant\", \"address\": \"rechnung@lieferant.de\"}}, " +
         "\"toRecipients\": [{\"emailAddress\": {\"address\": \"anna@example.org\"}}]" + extra + "}";
}

std::string file_attachment(const std::string& id, const std::string& name, const std::string& type,
                            const std::string& bytes, bool is_inline = false) {
  // size is the length of the raw bytes, not of the Base64 text: 3 bytes give size 3 and 4
  // characters of contentBytes.
  return "{\"@odata.type\": \"#microsoft.graph.fileAttachment\", \"id\": " + quoted(id) + ", \"name\": " +
         quoted(name) + ", \"contentType\": " + quoted(type) + ", \"size\": " + std::to_string(bytes.size()) +
         ", \"isInline\": " + (is_inline ? "true" : "false") + ", \"contentBytes\": " + quoted(base64(bytes)) + "}";
}

std::string supplier_mail(const std::string& subject, const std::string& body, const std::string& pdf = "") {
  std::string mail = "From: Lieferant <rechnung@lieferant.de>\r\nTo: anna@example.org\r\nSubject: " + subject +
                     "\r\nDate: Thu, 01 Jan 2099 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";
  if (pdf.empty()) return mail + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
  return mail + "Content-Type: multipart/mixed; boundary=\"g\"\r\n\r\n--g\r\nContent-Type: text/plain\r\n\r\n" + body +
         "\r\n--g\r\nContent-Type: application/pdf; name=\"innen.pdf\"\r\nContent-Disposition: attachment; "
         "filename=\"innen.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64(pdf) + "\r\n--g--\r\n";
}

// Runs the command in a real application on a temporary workspace. The tests share lock with the
// application's states, so they read and change the same accounts as the run.
class MicrosoftMailImport : public mail_graph::test::WithFakeMicrosoft {
 protected:
  // The credential store is set up once per suite and outlives a single test, so accounts saved by
  // an earlier test are removed first; the workspace, the application and the fake are new for
  // each test.
  MicrosoftMailImport() : app(app::RuntimeOptions{1, 2}) {
    (void)storage::delete_credential(std::string(mail_accounts::kStoreService), std::string(mail_accounts::kStoreAccount));
    register_commands(app.commands());
    app.states().put(workspace.shared());
    lock = std::make_shared<mail_accounts::MailAccountLock>(smtp::SmtpTransportOptions{}, fake.client());
    app.states().put(lock);
  }
  // Shut down here, while the workspace and the fake, which running tasks may use, still exist.
  ~MicrosoftMailImport() override { app.shutdown(); }

  void store_account(std::vector<std::string> folders = {"inbox"}, bool signed_in = true) {
    mail_accounts::StoredMailAccount account;
    account.id = "ms-1";
    account.provider = mail_accounts::MailProvider::microsoft;
    account.oauthCredentialId = "cred-1";
    account.label = "Firma 365";
    account.username = "anna@example.org";
    account.incoming = mail_accounts::StoredIncoming{.folders = std::move(folders)};
    // Replaces the whole list with this one account, which has no delta links or failure markers,
    // so the next scan has no earlier position to go on from.
    ASSERT_TRUE(lock->save({.accounts = {account}}));
    // The kept folder list belongs to the credential id, not to the account record, so saving the
    // account would not clear it.
    keep_graph_folder_list("cred-1", std::nullopt);
    if (signed_in) {
      // The expiry in 2999 rules out a renewal by the clock; the import needs no right to send.
      ASSERT_TRUE(mail_graph::write_mail_token("cred-1", {"tok", "rt-1", "2999-01-01T00:00:00+00:00", false}));
      fake.control(R"({"valid": ["tok"]})");
    } else {
      ASSERT_TRUE(mail_graph::forget_mail_sign_in("cred-1"));
    }
  }
  MailImportReport scan(bool manual = true) {
    const auto reply = app::invoke_command(app, "scan_mail_import", manual ? R"({"manual":true})" : R"({"manual":false})");
    EXPECT_TRUE(reply.ok()) << reply.text();
    return records::read_json<MailImportReport>(reply.text()).value();
  }
  // A copy freshly loaded from the store: operator[] on its link map may add an empty entry
  // without touching the account.
  mail_accounts::StoredIncoming stored() { return *lock->load().value().accounts[0].incoming; }
  records::MailImportLog log() {
    auto guard = workspace.storage().lock_workspace_connection().value();
    return mail_log::load_mail_import_log(guard.connection()).value();
  }

  moraven::testing::TempWorkspace workspace;
  app::Application app;
  std::shared_ptr<mail_accounts::MailAccountLock> lock;
};

TEST_F(MicrosoftMailImport, attachments_attached_mails_e_invoices_and_a_receipt_mail_become_receipts_once) {
  const std::string inline_png = "\x89PNG\r\n\x1a\n" + std::string(200, 'p');
  const std::string receipt_text =
      "Vielen Dank für Ihre Bestellung. Ihre Rechnung: Artikel 4711, Versand inklusive.\nGesamtbetrag: 12,50 EUR\n";
  // What each mail should yield: m1 its PDF; m2 has only an inline logo, so its source is read and
  // the receipt text makes the mail itself a receipt; m3 the PDF inside the attached mail, while
  // the reference attachment counts as ignored; m4 the XML e-invoice but not the PDF beside it; m5
  // is read too but holds no receipt. That makes five mails scanned, four receipts and one ignored
  // item.
  fake.control(R"({"mailbox": {"folders": {"inbox": ["m1", "m2", "m3", "m4", "m5"]}, "messages": {)" +
               message("m1", true) + ", " + message("m2", true) + ", " + message("m3", true) + ", " +
               message("m4", true) + ", " + message("m5", false) + R"(}, "attachments": {"m1": [)" +
               file_attachment("a1", "Rechnung 17.pdf", "application/pdf", pdf_with("m1")) + R"(], "m2": [)" +
               file_attachment("logo", "logo.png", "image/png", inline_png, true) + R"(], "m3": [)" +
               R"({"@odata.type": "#microsoft.graph.itemAttachment", "id": "i1", "size": 900, "source": )" +
               quoted(supplier_mail("Rechnung innen", "Anbei.", pdf_with("innen"))) + "}, " +
               R"({"@odata.type": "#microsoft.graph.referenceAttachment", "id": "r1", "name": "link.pdf"}], "m4": [)" +
               file_attachment("x1", "xrechnung.xml", "application/xml", kUblInvoice) + ", " +
               file_attachment("p1", "ansicht.pdf", "application/pdf", pdf_with("ansicht")) + R"(]}, "sources": {)" +
               R"("m2": )" + quoted(supplier_mail("Ihre Rechnung 88", receipt_text)) + ", " + R"("m5": )" +
               quoted(supplier_mail("Hallo", "Bis morgen.")) + R"(}, "headers": {"m1": {"subject": "Rechnung 17", )" +
               R"("receivedDateTime": "2099-01-01T10:00:00Z", "internetMessageHeaders": []}}}})");
  store_account();

  const auto first = scan();
  EXPECT_TRUE(first.errors.empty()) << ::testing::PrintToString(first.errors);
  EXPECT_EQ(first.messagesScanned, 5U);
  EXPECT_EQ(first.ignoredItems, 1U) << "the reference attachment";
  std::vector<std::string> names;
  for (const auto& receipt : first.receipts) names.push_back(receipt.originalFileName.value_or(""));
  EXPECT_EQ(names, (std::vector<std::string>{"Rechnung 17.pdf", "Ihre Rechnung 88.eml", "innen.pdf", "xrechnung.xml"}))
      << "the PDF beside an e-invoice stays out; the source of a mail with only a logo is read whole";

  const auto logged = log();
  ASSERT_EQ(logged.accounts.size(), 1U);
  EXPECT_EQ(logged.accounts[0].imported, 4U);
  ASSERT_FALSE(logged.mails.empty());
  EXPECT_EQ(logged.mails[0].id, "ms-1/microsoft:m1");
  // The delta entry has no subject, so this one comes from the "headers" entry of m1, while the
  // sender appears only in the delta entry.
  EXPECT_EQ(logged.mails[0].subject, "Rechnung 17");
  EXPECT_EQ(logged.mails[0].from, "Lieferant <rechnung@lieferant.de>");
  ASSERT_EQ(logged.mails[0].documents.size(), 1U);

  auto incoming = stored();
  ASSERT_TRUE(incoming.microsoftDeltaLinks.contains("inbox"));
  // Token 5 corresponds to the five mails read; the folder of six further down therefore yields
  // only m6.
  EXPECT_NE(incoming.microsoftDeltaLinks["inbox"].find("deltatoken=5"), std::string::npos);
  EXPECT_TRUE(incoming.providerSourceIds.empty()) << "a finished page forgets its markers";
  const std::string requests = fake.stats();
  // The statistics are JSON text, so quotes inside a recorded header carry backslashes. Both
  // requests ask for immutable ids, which stay valid when a mail is moved to another folder.
  EXPECT_NE(requests.find(R"(odata.maxpagesize=25, IdType=\"ImmutableId\")"), std::string::npos);
  EXPECT_NE(requests.find(R"("path": "/v1.0/me/messages/m5/$value", "prefer": "IdType=\"ImmutableId\"", "accept": "application/octet-stream")"),
            std::string::npos)
      << requests;

  // The next run goes on from the delta link: only the new mail comes.
  fake.control(R"({"mailbox": {"folders": {"inbox": ["m1", "m2", "m3", "m4", "m5", "m6"]}, "messages": {)" +
               message("m1", true) + ", " + message("m6", true) + R"(}, "attachments": {"m6": [)" +
               file_attachment("b1", "neu.pdf", "application/pdf", pdf_with("neu")) + "]}}}");
  const auto second = scan();
  EXPECT_TRUE(second.errors.empty()) << ::testing::PrintToString(second.errors);
  EXPECT_EQ(second.messagesScanned, 1U);
  ASSERT_EQ(second.receipts.size(), 1U);
  EXPECT_EQ(second.receipts[0].originalFileName, "neu.pdf");
}

// Follows m1 through its marker states: failed, failed-again, then given up. Until then it holds
// up m2 behind it, because the folder's position may not pass an unfinished message.
TEST_F(MicrosoftMailImport, a_message_that_keeps_failing_is_marked_twice_and_given_up_in_the_third_run) {
  // Three queued 400 answers serve three runs, so a run asks for the attachment once and does not
  // retry a 400.
  fake.control(R"({"mailbox": {"folders": {"inbox": ["m1", "m2"]}, "messages": {)" + message("m1", true) + ", " +
               message("m2", true) + R"(}, "attachments": {"m1": [)" +
               file_attachment("a1", "kaputt.pdf", "application/pdf", pdf_with("k")) + R"(], "m2": [)" +
               file_attachment("a2", "gut.pdf", "application/pdf", pdf_with("g")) +
               R"(]}, "failures": {"/m1/attachments/a1?": [400, 400, 400]}}})");
  store_account();
  const std::string failure = graph_failure_text(400);

  const auto first = scan();
  ASSERT_EQ(first.errors, (std::vector<std::string>{"Firma 365: " + failure}));
  EXPECT_TRUE(first.receipts.empty()) << "the folder stops at the failing message";
  EXPECT_EQ(stored().providerSourceIds, (std::vector<std::string>{"microsoft:m1/failed"}));
  const std::string page_link = stored().microsoftDeltaLinks["inbox"];
  EXPECT_EQ(page_link.find("deltatoken"), std::string::npos) << "the page is read again";

  const auto second = scan();
  ASSERT_EQ(second.errors.size(), 1U);
  EXPECT_EQ(stored().providerSourceIds,
            (std::vector<std::string>{"microsoft:m1/failed", "microsoft:m1/failed-again"}));

  // Giving m1 up counts it as ignored, lets m2 through and moves the link past both mails; the
  // markers, no longer needed, are dropped.
  const auto third = scan();
  ASSERT_EQ(third.errors.size(), 1U);
  EXPECT_EQ(third.errors[0],
            "Firma 365: " + i18n::translate("core-mail.microsoftMessageSkipped",
                                            {{"sender", "Lieferant <rechnung@lieferant.de>"}, {"error", failure}}));
  EXPECT_EQ(third.ignoredItems, 1U);
  ASSERT_EQ(third.receipts.size(), 1U);
  EXPECT_EQ(third.receipts[0].originalFileName, "gut.pdf");
  EXPECT_TRUE(stored().providerSourceIds.empty());
  EXPECT_NE(stored().microsoftDeltaLinks["inbox"].find("deltatoken=2"), std::string::npos);
}

TEST_F(MicrosoftMailImport, the_whole_mailbox_leaves_out_the_well_known_folders_and_keeps_its_list_for_a_day) {
  // Three folders are to be read, Sub/1 among them: it is empty, and its slash would split the
  // request path unless escaped. AAArchiv is the id behind the well-known name junkemail.
  fake.control(R"({"mailbox": {"wellKnown": {"junkemail": "AAArchiv"}, "folders": {"inbox": ["m1"], "AARechnungen": ["m2"], "Sub/1": []}, "messages": {)" +
               message("m1", true) + ", " + message("m2", true) + R"(}, "attachments": {"m1": [)" +
               file_attachment("a1", "eins.pdf", "application/pdf", pdf_with("1")) + R"(], "m2": [)" +
               file_attachment("a2", "zwei.pdf", "application/pdf", pdf_with("2")) + "]}}}");
  store_account({"__all__"});
  const auto first = scan();
  EXPECT_TRUE(first.errors.empty()) << ::testing::PrintToString(first.errors);
  EXPECT_EQ(first.receipts.size(), 2U);
  auto links = stored().microsoftDeltaLinks;
  EXPECT_EQ(links.size(), 3U);
  EXPECT_FALSE(links.contains("AAArchiv")) << "the junk folder is left out";
  const auto kept = kept_graph_folder_list("cred-1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->folders, (std::vector<std::string>{"inbox", "AARechnungen", "Sub/1"}));

  // An automatic run within the day reads the kept folders without a walk.
  const auto walks = [&] {
    // One lookup of the junk folder by its well-known name stands for one walk through the
    // folders, so counting that path counts the walks.
    const std::string stats = fake.stats();
    std::size_t count = 0;
    for (auto at = stats.find("/v1.0/me/mailFolders/junkemail"); at != std::string::npos;
         at = stats.find("/v1.0/me/mailFolders/junkemail", at + 1))
      ++count;
    return count;
  };
  const auto before = walks();
  const auto automatic = scan(false);
  EXPECT_TRUE(automatic.errors.empty()) << ::testing::PrintToString(automatic.errors);
  EXPECT_EQ(walks(), before);
  (void)scan(true);
  EXPECT_EQ(walks(), before + 1) << "a manual run works the list out again";
}

TEST_F(MicrosoftMailImport, an_expired_delta_link_reads_the_folder_anew_once_and_a_second_expiry_fails_the_account) {
  fake.control(R"({"mailbox": {"folders": {"inbox": ["m1"]}, "messages": {)" + message("m1", true) +
               R"(}, "attachments": {"m1": [)" + file_attachment("a1", "eins.pdf", "application/pdf", pdf_with("1")) +
               "]}}}");
  store_account();
  ASSERT_EQ(scan().receipts.size(), 1U);
  const std::string link = stored().microsoftDeltaLinks["inbox"];

  // deltaGone is the number of 410 answers to come. One is absorbed by reading the folder anew; m1
  // then arrives with the same PDF bytes and is reported as a duplicate, not imported again.
  fake.control(R"({"mailbox": {"folders": {"inbox": ["m1"]}, "messages": {)" + message("m1", true) +
               R"(}, "attachments": {"m1": [)" + file_attachment("a1", "eins.pdf", "application/pdf", pdf_with("1")) +
               R"(]}, "deltaGone": 1}})");
  const auto renewed = scan();
  EXPECT_TRUE(renewed.errors.empty()) << ::testing::PrintToString(renewed.errors);
  EXPECT_EQ(renewed.duplicates.size(), 1U) << "read anew from the last check: the known invoice is a duplicate";

  // With two, the fresh read meets a 410 as well, and the account fails rather than starting over
  // without end.
  fake.control(R"({"mailbox": {"folders": {"inbox": ["m1"]}, "messages": {)" + message("m1", true) +
               R"(}, "deltaGone": 2}})");
  const auto failed = scan();
  EXPECT_EQ(failed.errors, (std::vector<std::string>{"Firma 365: " + graph_failure_text(410)}));
  // The log holds the bare error; the report puts the account label in front.
  EXPECT_EQ(log().accounts.back().error, graph_failure_text(410));
}

TEST_F(MicrosoftMailImport, a_folder_gone_and_a_missing_sign_in_are_told_in_the_users_words) {
  fake.control(R"({"mailbox": {"folders": {}}})");
  // The mailbox has no folder AAWeg. The user gets a sentence about the folder instead of a status
  // text, and no link is saved for it.
  store_account({"AAWeg"});
  const auto gone = scan();
  EXPECT_EQ(gone.errors, (std::vector<std::string>{"Firma 365: " + i18n::translate("core-mail.microsoftFolderGone")}));
  EXPECT_FALSE(stored().microsoftDeltaLinks.contains("AAWeg"));

  // Saves the account again but deletes its token, so the run finds an account without a sign-in.
  store_account({"inbox"}, false);
  const auto disconnected = scan();
  EXPECT_EQ(disconnected.errors, (std::vector<std::string>{"Firma 365: " + mail_graph::mail_provider_disconnected()}));
}

TEST_F(MicrosoftMailImport, a_message_that_does_not_fit_the_run_waits_before_any_content_is_read) {
  fake.control(R"({"mailbox": {"folders": {"inbox": ["m1"]}, "messages": {)" + message("m1", true) +
               R"(}, "attachments": {"m1": [)" + file_attachment("a1", "a.pdf", "application/pdf", pdf_with("a")) +
               ", " + file_attachment("a2", "b.pdf", "application/pdf", pdf_with("b")) + ", " +
               file_attachment("a3", "c.pdf", "application/pdf", pdf_with("c")) + "]}}}");
  ASSERT_TRUE(mail_graph::write_mail_token("cred-2", {"tok", "rt-1", "2999-01-01T00:00:00+00:00", false}));
  fake.control(R"({"valid": ["tok"]})");
  auto client = mail_graph::new_graph_client(mail_graph::open_mail_token("cred-2", fake.client()).value());
  MailScanResult result;
  // With 48 documents already collected, the three files of m1 would make 51, more than the run
  // takes.
  result.documents.resize(48);
  const std::vector<std::string> own = {"anna@example.org"}, known;
  mail_graph::GraphMessage m1{.id = "m1", .hasAttachments = true};
  const auto fetched = fetch_graph_attachments(client, m1, GraphImportSettings{own, known}, result);
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  // notDone is a successful result, not an error: the message is left for a later run, the
  // documents stay as they were and the content of a1 is not requested.
  EXPECT_EQ(*fetched, MessageFetch::notDone);
  EXPECT_EQ(result.documents.size(), 48U);
  EXPECT_EQ(fake.stats().find("/attachments/a1"), std::string::npos);
}


TEST_F(MicrosoftMailImport, with_a_synced_vault_the_run_waits_for_the_sync_and_leaves_out_what_the_vault_holds) {
  const std::string invoice = pdf_with("schon im Tresor");
  const auto vault = workspace.home() / "Cloud" / "Moraven";
  std::filesystem::create_directories(vault / "objects");
  // The object's name is the SHA-256 of its content plus the extension, and the mail carries the
  // same bytes. The temporary stream closes at the end of the statement, so the file is complete
  // before the scan.
  std::ofstream(vault / "objects" / (storage::sha256_hex(invoice) + ".pdf")) << invoice;
  {
    // The block gives the workspace connection back before the scan needs it. The setting is what
    // makes the run wait for a sync and look into the vault.
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(database::write_setting(guard.connection(), "sync_location", vault.string()));
  }
  fake.control(R"({"mailbox": {"folders": {"inbox": ["m1"]}, "messages": {)" + message("m1", true) +
               R"(}, "attachments": {"m1": [)" + file_attachment("a1", "tresor.pdf", "application/pdf", invoice) +
               "]}}}");
  store_account();

  // The sync ends a moment after the run began: the run goes on then.
  const auto started = std::chrono::steady_clock::now();
  // scan blocks this thread, so the signal has to come from another one.
  std::thread sync([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    workspace.storage().workspace_changed().fire();
  });
  const auto report = scan();
  sync.join();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  // Shorter than kSyncWait: the signal ended the wait, not the time limit.
  EXPECT_LT(waited, kSyncWait);
  EXPECT_TRUE(report.receipts.empty());
  EXPECT_EQ(report.duplicates, (std::vector<std::string>{"Firma 365: " + i18n::translate("core-mail.alreadyInVault")}));
}

TEST_F(MicrosoftMailImport, every_run_raises_the_workspace_change_signal) {
  const auto waiter = workspace.storage().workspace_changed().subscribe();
  // Calls the command directly because scan expects a successful reply. With no account saved the
  // run answers with an error text, yet still raises the signal.
  const auto reply = app::invoke_command(app, "scan_mail_import", R"({"manual":false})");
  EXPECT_EQ(reply.text(), i18n::translate("core-mail.noReceivingAccount"));
  EXPECT_TRUE(waiter->fired());
}

}  // namespace
}  // namespace moraven::mail_import
