#include "intake/document_import.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "i18n/translate.hpp"
#include "intake/test_support.hpp"
#include "invoice_import/test_e_invoices.hpp"
#include "invoice_import/test_pdf.hpp"
#include "receipts/trash.hpp"

namespace moraven::intake {
namespace {

namespace fs = std::filesystem;
using testing_support::IntakeWorkspace;
using testing_support::kPdf;
using testing_support::kPng;

// The UBL fixture without its prepaid amount: a plain expense of 238.00.
std::string ubl_invoice() {
  return invoice_import::testing_support::replaced(
      invoice_import::testing_support::kUblInvoice,
      {{"<cbc:PrepaidAmount currencyID=\"EUR\">38.00</cbc:PrepaidAmount>\n", ""},
       {"<cbc:PayableAmount currencyID=\"EUR\">200.00</cbc:PayableAmount>",
        "<cbc:PayableAmount currencyID=\"EUR\">238.00</cbc:PayableAmount>"}});
}

class DocumentImport : public ::testing::Test {
 protected:
  records::DocumentImport import(std::string_view name, std::string_view mime, std::string_view bytes,
                                 bool count_trashed = false) {
    return import_document_into_workspace(ws.storage(), name, mime, bytes, count_trashed);
  }
  records::Receipt imported(std::string_view name, std::string_view mime, std::string_view bytes) {
    auto outcome = import(name, mime, bytes);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
    return outcome.value_or(records::Receipt{});
  }
  IntakeWorkspace ws;
};

TEST_F(DocumentImport, a_photo_becomes_a_receipt_to_check_with_its_original_in_the_inbox) {
  auto receipt = imported("Rechnung_ACME-GmbH.png", "image/png", kPng);
  EXPECT_EQ(receipt.vendor, "Rechnung ACME GmbH");
  EXPECT_EQ(receipt.status, "Zu prüfen");
  EXPECT_EQ(receipt.kind, "expense");
  EXPECT_EQ(receipt.currency, "EUR");
  EXPECT_EQ(receipt.category, "Sonstiges");
  EXPECT_EQ(receipt.vatRate, 19.0);
  EXPECT_EQ(receipt.extractionStatus, "needs-ocr");
  EXPECT_EQ(receipt.extractedText, std::nullopt);
  EXPECT_EQ(receipt.originalFileName, "Rechnung_ACME-GmbH.png");
  const fs::path original = ws.root() / "originals" / "inbox" / (receipt.id + ".png");
  EXPECT_EQ(receipt.originalPath, original.string());
  std::ifstream in(original, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kPng);
  EXPECT_TRUE(receipt.versionEventId);
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM sync_events WHERE receipt_id = '" + receipt.id + "'"), 1);
}

TEST_F(DocumentImport, vendors_come_from_the_stem_or_the_mail_sender) {
  struct Case {
    std::string name, mime, bytes, vendor;
  };
  const std::string mail_body = "\r\n\r\nDanke\r\n";
  for (const Case& c : std::initializer_list<Case>{
           {"___.pdf", "application/pdf", kPdf + "1", "Neuer Beleg"},
           {"  Tank-Beleg_Mai .pdf", "application/pdf", kPdf + "2", "Tank Beleg Mai"},
           {"mail.eml", "message/rfc822", "From: \"Stadtwerke Nord\" <a@stadtwerke.example>" + mail_body,
            "Stadtwerke Nord"},
           {"adresse.eml", "message/rfc822", "From: \"a@b.example\" <a@b.example>" + mail_body, "adresse"},
           {"ohne-name.eml", "message/rfc822", "From: x@y.example" + mail_body, "ohne name"},
       })
    EXPECT_EQ(imported(c.name, c.mime, c.bytes).vendor, c.vendor) << c.name;
}

TEST_F(DocumentImport, a_mail_file_keeps_its_text_or_none) {
  auto with_text =
      imported("a.eml", "message/rfc822", "From: a@b.example\r\n\r\nIhre Rechnung liegt bei.\r\n");
  EXPECT_EQ(with_text.extractionStatus, "ready");
  EXPECT_EQ(with_text.extractedText, "Ihre Rechnung liegt bei.");
  EXPECT_EQ(with_text.extractionSource, "email-text");
  auto empty = imported("b.eml", "message/rfc822", "From: c@d.example\r\n\r\n\r\n");
  EXPECT_EQ(empty.extractionStatus, "ready");
  EXPECT_EQ(empty.extractedText, std::nullopt);
  EXPECT_EQ(empty.extractionSource, std::nullopt);
}

TEST_F(DocumentImport, the_same_content_under_another_name_is_a_duplicate_naming_the_first) {
  auto first = imported("Tankstelle.pdf", "application/pdf", kPdf);
  auto second = import("kopie.pdf", "application/pdf", kPdf);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ImportFailureKind::Duplicate);
  EXPECT_EQ(second.error().message,
            i18n::translate("core-receipts.importedBefore", {{"vendor", "Tankstelle"}}));
  EXPECT_EQ(ws.files_in(ws.root() / "originals" / "inbox"), 1u);
}

TEST_F(DocumentImport, a_trashed_receipt_counts_only_for_the_mail_import) {
  auto first = imported("Tankstelle.pdf", "application/pdf", kPdf);
  {
    auto guard = ws.storage().lock_workspace_connection().value();
    ASSERT_TRUE(receipts::trash_receipt(guard.connection(), first.id, first.versionEventId));
  }
  auto mail = import("Tankstelle.pdf", "application/pdf", kPdf, true);
  ASSERT_FALSE(mail);
  EXPECT_EQ(mail.error().kind, ImportFailureKind::Duplicate);
  EXPECT_TRUE(import("Tankstelle.pdf", "application/pdf", kPdf, false));
}

TEST_F(DocumentImport, refusals_write_nothing) {
  struct Case {
    std::string name, mime, bytes, message;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"leer.pdf", "application/pdf", "", i18n::translate("core-receipts.fileEmpty")},
           {"foto.pdf", "application/pdf", kPng,
            i18n::translate("core-receipts.contentMismatch", {{"extension", "pdf"}})},
           {"kaputt.pdf", "application/pdf", "%PDF-1.4 /JS (app.alert)",
            i18n::translate("core-receipts.pdfActiveContent")},
           {"liste.xml", "application/xml", "<liste><eintrag/></liste>", ""},
       }) {
    auto outcome = import(c.name, c.mime, c.bytes);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().kind, ImportFailureKind::Refused) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.error().message, c.message) << c.name;
    }
  }
  EXPECT_EQ(ws.files_in(ws.root() / "originals"), 0u);
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM receipts"), 0);
}

TEST_F(DocumentImport, a_receipt_that_looks_like_one_in_the_books_is_refused) {
  auto first = imported("Rechnung.xml", "application/xml", ubl_invoice());
  // The same invoice data in another file: same seller, number, date and amount.
  auto again = import("Rechnung2.xml", "application/xml", ubl_invoice() + "\n");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ImportFailureKind::Refused);
  EXPECT_EQ(again.error().message,
            i18n::translate("core-receipts.possibleDuplicate",
                            {{"number", first.invoiceNumber}, {"vendor", first.vendor}}));
}

TEST_F(DocumentImport, a_failed_store_leaves_no_original_behind) {
  ws.execute(
      "CREATE TRIGGER refuse_receipts BEFORE INSERT ON receipts BEGIN SELECT RAISE(ABORT, 'kein Platz'); "
      "END");
  auto outcome = import("beleg.pdf", "application/pdf", kPdf);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ImportFailureKind::Failed);
  EXPECT_NE(outcome.error().message.find("kein Platz"), std::string::npos) << outcome.error().message;
  EXPECT_EQ(ws.files_in(ws.root() / "originals"), 0u);
}

TEST_F(DocumentImport, an_xml_e_invoice_becomes_a_filled_receipt) {
  auto receipt = imported("rechnung.xml", "text/xml", ubl_invoice());
  EXPECT_EQ(receipt.vendor, "Muster GmbH");
  EXPECT_EQ(receipt.invoiceNumber, "R-2024-17");
  EXPECT_EQ(receipt.invoiceDate, "2024-03-05");
  EXPECT_EQ(receipt.dueDate, "2024-03-19");
  EXPECT_EQ(receipt.serviceDate, "2024-02-01");
  EXPECT_EQ(receipt.serviceEndDate, "2024-02-29");
  EXPECT_EQ(receipt.grossAmount, 238.0);
  EXPECT_EQ(receipt.netAmount, 200.0);
  EXPECT_EQ(receipt.vatAmount, 38.0);
  EXPECT_EQ(receipt.deductibleVatAmount, 38.0);
  EXPECT_EQ(receipt.extractionStatus, "ready");
  EXPECT_EQ(receipt.extractionSource, "xrechnung");
  ASSERT_TRUE(receipt.extractedText);
  EXPECT_TRUE(
      receipt.extractedText->starts_with("Strukturierte elektronische Rechnung\nLieferant: Muster GmbH"))
      << *receipt.extractedText;
  EXPECT_EQ(receipt.originalPath, (ws.root() / "originals" / "inbox" / (receipt.id + ".xml")).string());
}

TEST_F(DocumentImport, a_pdf_with_an_embedded_e_invoice_becomes_a_filled_receipt) {
  invoice_import::testing_support::TestPdf pdf;
  pdf.attach("factur-x.xml", ubl_invoice());
  auto receipt = imported("rechnung.pdf", "application/pdf", pdf.build());
  EXPECT_EQ(receipt.vendor, "Muster GmbH");
  EXPECT_EQ(receipt.grossAmount, 238.0);
  EXPECT_EQ(receipt.extractionSource, "zugferd");
  EXPECT_EQ(receipt.mimeType, "application/pdf");
}

TEST_F(DocumentImport, a_pdf_whose_embedded_xml_is_broken_is_a_plain_original) {
  invoice_import::testing_support::TestPdf pdf;
  pdf.attach("factur-x.xml", "<kaputt");
  auto receipt = imported("scan.pdf", "application/pdf", pdf.build());
  EXPECT_EQ(receipt.extractionStatus, "needs-ocr");
  EXPECT_EQ(receipt.vendor, "scan");
}

TEST_F(DocumentImport, a_pdf_with_a_script_is_refused) {
  invoice_import::testing_support::TestPdf pdf;
  pdf.add("<< /Type /Action /S /JavaScript /JS (app.alert(1)) >>");
  auto outcome = import("rechnung.pdf", "application/pdf", pdf.build());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, i18n::translate("core-receipts.pdfActiveContent"));
}

}  // namespace
}  // namespace moraven::intake
