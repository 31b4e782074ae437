/*
 * Runs the stored_xrechnung command through the dispatcher against a temporary workspace with real
 * files and rows. A test stores a receipt with stored(), may change the returned copy and write()
 * it again under the same id, then sends the id with ask() and compares the reply text. The loader
 * behind the command is also called directly once, to see the fields that the command does not
 * return.
 */
#include "email/invoice_mail_documents.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/application.hpp"
#include "app/dispatcher.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "invoice_import/test_pdf.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::email {
// Declared outside the unnamed namespace below, since inside it this would name a different
// function.
void register_commands(app::CommandRegistry& registry);

namespace {

namespace fs = std::filesystem;
using invoice_import::testing_support::TestPdf;
using invoice_import::testing_support::xrechnung_cii;

class StoredXrechnung : public ::testing::Test {
 protected:
  // Commands and workspace state have to be in place before the first ask(), which finds both
  // through the app.
  StoredXrechnung() : app(app::RuntimeOptions{1, 2}) {
    register_commands(app.commands());
    app.states().put(workspace.shared());
  }
  // Runs before the members are destroyed, so the app stops while the workspace still exists.
  ~StoredXrechnung() override { app.shutdown(); }

  // An issued invoice whose stored original holds `bytes`.
  records::Receipt stored(const std::string& bytes, std::string_view invoice_json = "{}",
                          std::string mime = "application/pdf") {
    records::Receipt r;
    r.id = database::new_uuid_v4();
    r.kind = "income";
    r.vendor = "Kunde";
    r.invoiceDate = "2026-05-02";
    r.invoiceNumber = "RE-1";
    r.taxCase = "standard";
    r.currency = "EUR";
    r.category = "Dienstleistung";
    r.status = "Abgelegt";
    r.createdAt = "2026-05-02T10:00:00+00:00";
    r.invoiceData = records::parse_json(invoice_json).value();
    r.mimeType = std::move(mime);
    const fs::path file = workspace.root() / "originals" / "generated" / (r.id + ".pdf");
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // command reads them.
    std::ofstream(file, std::ios::binary) << bytes;
    r.originalPath = file.string();
    r.originalFileName = "Rechnung_RE-1.pdf";
    write(r);
    return r;
  }
  // ASSERT_TRUE needs a function that returns void. A failure leaves write() but not the test that
  // called it.
  void write(const records::Receipt& r) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(receipts::write_receipt_row(guard.connection(), r, std::nullopt));
  }
  // The id is pasted into the JSON as it is, so it must hold no quotes or backslashes; the UUIDs
  // used here have none.
  app::Reply ask(const std::string& id) {
    return app::invoke_command(app, "stored_xrechnung", R"({"receiptId":")" + id + "\"}");
  }

  // Declared before app, so it is built first and destroyed last; app holds its shared state.
  testing::TempWorkspace workspace;
  app::Application app;
};

// The PDF carries two attachments. The first has a fitting name but holds just <x/>, and the
// answer must be the second, so a name alone does not decide.
TEST_F(StoredXrechnung, answers_the_embedded_xml_as_bytes_or_null) {
  TestPdf with;
  with.attach("xrechnung.xml", "<x/>");
  with.attach("factur-x.xml", xrechnung_cii());
  const app::Reply found = ask(stored(with.build()).id);
  ASSERT_TRUE(found.ok()) << found.text();
  const std::string xml = xrechnung_cii();
  EXPECT_EQ(found.text(), records::write_json(std::vector<std::uint8_t>(xml.begin(), xml.end())));

  // Here the content is right but sits under a .txt name. Like a PDF without attachments and a
  // damaged one, it gives a successful null, not an error.
  TestPdf other;
  other.attach("invoice.txt", xrechnung_cii());
  for (const std::string& pdf : {TestPdf().build(), other.build(), std::string("%PDF-1.7 damaged")}) {
    const app::Reply none = ask(stored(pdf).id);
    EXPECT_TRUE(none.ok()) << none.text();
    EXPECT_EQ(none.text(), "null");
  }
  auto documents = load_invoice_mail_documents(workspace.storage(), stored(with.build()).id);
  ASSERT_TRUE(documents);
  EXPECT_EQ(documents->invoiceNumber, "RE-1");
  EXPECT_EQ(documents->originalFileName, "Rechnung_RE-1.pdf");
  // Relies on build() giving the same bytes on every call.
  EXPECT_EQ(documents->pdf, with.build());
}

TEST_F(StoredXrechnung, refuses_documents_that_cannot_be_mailed) {
  const std::string pdf = TestPdf().build();
  records::Receipt expense = stored(pdf);
  expense.kind = "expense";
  write(expense);
  // The quote and the delivery note below both lose their path, yet get different texts: the quote
  // is already refused as not mailable, the note gets as far as the missing PDF.
  records::Receipt draft_quote = stored(pdf, R"({"documentType":"quote"})");
  draft_quote.originalPath.reset();
  draft_quote.originalFileName.reset();
  draft_quote.status = "Bereit";
  write(draft_quote);
  records::Receipt note = stored(pdf, R"({"documentType":"delivery-note"})");
  note.originalPath.reset();
  write(note);
  // The file does exist at this path, so the refusal comes from its place outside the store and
  // not from a failed read.
  records::Receipt outside = stored(pdf);
  outside.originalPath = (workspace.home() / "elsewhere.pdf").string();
  std::ofstream(*outside.originalPath) << pdf;
  write(outside);
  std::vector<std::pair<std::string, std::string>> cases = {
      {database::new_uuid_v4(), i18n::translate("core-mail.documentUnavailable")},
      {expense.id, i18n::translate("core-mail.documentUnavailable")},
      {draft_quote.id, i18n::translate("core-mail.documentUnavailable")},
      {note.id, i18n::translate("core-mail.pdfMissing")},
      {stored(pdf, "{}", "image/jpeg").id, i18n::translate("core-mail.attachmentNotPdf")},
      {outside.id, i18n::translate("core-receipts.originalOutsideStore")},
  };
  // Two devices changed the invoice differently and nobody has chosen yet.
  records::Receipt forked = stored(pdf);
  {
    // The block releases the connection lock before the commands below ask for it.
    auto guard = workspace.storage().lock_workspace_connection().value();
    for (const char* vendor : {"Kunde A", "Kunde B"}) {
      // Both versions are revision 1 and name no parent event, so neither replaces the other and
      // the receipt stays in conflict.
      records::Receipt version = forked;
      version.vendor = vendor;
      auto insert = guard.connection()
                        .prepare(
                            "INSERT INTO sync_events(event_id, receipt_id, revision, occurred_at, device_id, "
                            "kind, payload_json, format_version, parent_event_ids_json) VALUES(?1, ?2, 1, "
                            "'2026-05-02T10:00:00Z', 'd', 'upsert', ?3, 39, '[]')")
                        .value();
      ASSERT_TRUE(insert.bind_all(
          {database::new_uuid_v4(), forked.id, "{\"receipt\":" + records::write_json(version) + "}"}));
      ASSERT_TRUE(insert.step());
    }
  }
  cases.emplace_back(forked.id, i18n::translate("core-mail.documentConflict"));
  for (const auto& [id, message] : cases) {
    const app::Reply reply = ask(id);
    EXPECT_FALSE(reply.ok()) << id;
    EXPECT_EQ(reply.text(), message) << id;
  }
  EXPECT_EQ(app::invoke_command(app, "stored_xrechnung", "{}").text(),
            "invalid args `receiptId` for command `stored_xrechnung`: command stored_xrechnung missing "
            "required key "
            "receiptId");
}

}  // namespace
}  // namespace moraven::email
