/*
 * Runs the attach entry point against a real workspace and checks the answer, the files on disk
 * and the number of journal events. The cases cover a first attachment, the write-back of a lost
 * file, refusals, a trashed twin, an XML invoice and a receipt that is already filed. A saved
 * receipt starts with one event and a successful attachment adds a second, which is what the event
 * counts rest on.
 */
#include "intake/original_attach.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "intake/document_import.hpp"
#include "intake/test_support.hpp"
#include "receipts/trash.hpp"
#include "tax/dates.hpp"

namespace moraven::intake {
namespace {

namespace fs = std::filesystem;
using testing_support::hand_entered_expense;
using testing_support::IntakeWorkspace;
using testing_support::kPdf;
using testing_support::kPng;

class AttachOriginal : public ::testing::Test {
 protected:
  // Sends the version held by the receipt passed in. A test that attaches twice must therefore
  // pass the receipt from the first answer, or the version check would refuse it.
  Result<records::Receipt> attach(const records::Receipt& receipt, std::string_view name,
                                  std::string_view mime, std::string_view bytes) {
    return attach_receipt_original_in_workspace(
        ws.storage(), AttachRequest{receipt.id, receipt.versionEventId, std::string(name), std::string(mime)},
        bytes);
  }
  std::int64_t events_of(const records::Receipt& receipt) {
    return ws.count("SELECT COUNT(*) FROM sync_events WHERE receipt_id = '" + receipt.id + "'");
  }
  // GoogleTest builds a new fixture for each test, so files and rows do not carry over from one
  // test to the next.
  IntakeWorkspace ws;
};

TEST_F(AttachOriginal, a_pdf_for_a_hand_entered_expense_goes_to_the_inbox_with_one_event) {
  const auto receipt = ws.save(hand_entered_expense());
  auto attached = attach(receipt, "kassenbon.pdf", "application/pdf", kPdf);
  ASSERT_TRUE(attached) << attached.error();
  EXPECT_EQ(attached->originalPath, (ws.root() / "originals" / "inbox" / (receipt.id + ".pdf")).string());
  EXPECT_EQ(attached->originalFileName, "kassenbon.pdf");
  EXPECT_EQ(attached->extractionStatus, "needs-ocr");
  // One event from the save and one from the attachment.
  EXPECT_EQ(events_of(receipt), 2);
  EXPECT_TRUE(fs::exists(*attached->originalPath));

  // Uses the answered receipt and so its current version; this way the refusal comes from the
  // existing original and not from a stale version.
  auto second = attach(*attached, "anderer.png", "image/png", kPng);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), i18n::translate("core-receipts.originalNeverReplaced"));
}

TEST_F(AttachOriginal, a_missing_original_is_written_back_only_from_the_same_bytes) {
  const auto receipt = ws.save(hand_entered_expense());
  auto attached = attach(receipt, "kassenbon.pdf", "application/pdf", kPdf).value();
  fs::remove(*attached.originalPath);
  // One extra byte changes the hash, which is enough for a refusal although name and type match.
  auto different = attach(attached, "kassenbon.pdf", "application/pdf", kPdf + "x");
  ASSERT_FALSE(different);
  EXPECT_EQ(different.error(), i18n::translate("core-receipts.originalNeverReplaced"));
  EXPECT_FALSE(fs::exists(*attached.originalPath));

  // The other file name shows that a restore goes by content alone; the file returns to its
  // recorded path.
  auto restored = attach(attached, "egal.pdf", "application/pdf", kPdf);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(restored->originalPath, attached.originalPath);
  EXPECT_TRUE(fs::exists(*attached.originalPath));
  EXPECT_EQ(events_of(receipt), 2);  // no journal event for the restore
}

TEST_F(AttachOriginal, a_recorded_path_outside_the_originals_is_not_written_to) {
  const auto receipt = ws.save(hand_entered_expense());
  auto attached = attach(receipt, "kassenbon.pdf", "application/pdf", kPdf).value();
  // Lies outside the originals folder, so the restore must ignore it and compute the place anew.
  // Receipt id and stored file name are unchanged, so that gives the first path again.
  const fs::path elsewhere = ws.workspace.home() / "elsewhere.pdf";
  fs::remove(*attached.originalPath);
  ws.execute("UPDATE receipts SET original_path = '" + elsewhere.string() + "' WHERE id = '" + receipt.id +
             "'");
  auto restored = attach(attached, "kassenbon.pdf", "application/pdf", kPdf);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_EQ(restored->originalPath, attached.originalPath);
}

TEST_F(AttachOriginal, refusals_leave_disk_and_books_alone) {
  const auto receipt = ws.save(hand_entered_expense());
  // Holds the same bytes as the second case below, which makes that case a duplicate, and leaves
  // the single file counted at the end.
  const auto other =
      import_document_into_workspace(ws.storage(), "Tankstelle.pdf", "application/pdf", kPdf, false).value();
  records::Receipt stale = receipt;
  stale.versionEventId = "00000000-0000-4000-8000-000000000000";
  records::Receipt issued = hand_entered_expense("Kunde AG");
  issued.kind = "income";
  issued.deductibleVatAmount = 0;
  // The invoice data is what makes the attach code treat this receipt as an issued invoice.
  issued.invoiceData = records::parse_json(R"({"language":"de"})").value();
  issued = ws.save(issued);
  ASSERT_FALSE(issued.id.empty());
  struct Case {
    std::string name;
    records::Receipt target;
    std::string file, mime, bytes, message;
  };
  // The cases fail at different steps: version, duplicate, invoice data, file check and XML root.
  // The stale case can do with empty bytes because the version is compared before the content.
  for (const Case& c : std::initializer_list<Case>{
           {"stale version", stale, "a.pdf", "application/pdf", "",
            i18n::translate("core-receipts.changedMeanwhile")},
           {"the original of another receipt", receipt, "a.pdf", "application/pdf", kPdf,
            i18n::translate("core-receipts.alreadyOriginalOf", {{"vendor", "Tankstelle"}})},
           {"an issued invoice", issued, "a.pdf", "application/pdf", kPdf + "1",
            i18n::translate("core-receipts.issueWithPdfOnly")},
           {"a script", receipt, "a.pdf", "application/pdf", "%PDF-1.4 /JavaScript",
            i18n::translate("core-receipts.pdfActiveContent")},
           {"not xml", receipt, "a.xml", "application/xml", "<liste/>", ""},
       }) {
    auto attached = attach(c.target, c.file, c.mime, c.bytes);
    ASSERT_FALSE(attached) << c.name;
    // An empty message means that only the refusal matters, not its wording.
    if (!c.message.empty()) {
      EXPECT_EQ(attached.error(), c.message) << c.name;
    }
  }
  EXPECT_EQ(ws.files_in(ws.root() / "originals" / "inbox"), 1u);  // only the other receipt's
  // Still just the event of the save: three of the refusals above were aimed at this receipt and
  // none was journalled.
  EXPECT_EQ(events_of(receipt), 1);
  (void)other;
}

TEST_F(AttachOriginal, the_original_of_a_trashed_receipt_may_be_attached) {
  auto trashed =
      import_document_into_workspace(ws.storage(), "Alt.pdf", "application/pdf", kPdf, false).value();
  {
    // The block releases the connection lock before attach asks for it again.
    auto guard = ws.storage().lock_workspace_connection().value();
    ASSERT_TRUE(receipts::trash_receipt(guard.connection(), trashed.id, trashed.versionEventId));
  }
  const auto receipt = ws.save(hand_entered_expense());
  EXPECT_TRUE(attach(receipt, "beleg.pdf", "application/pdf", kPdf));
}

TEST_F(AttachOriginal, a_cii_root_the_full_reader_would_refuse_is_accepted) {
  const auto receipt = ws.save(hand_entered_expense());
  // A bare root element without any content: attaching checks only the root, not whether the
  // invoice can be read.
  auto attached = attach(receipt, "rechnung.xml", "text/xml",
                         "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:"
                         "CrossIndustryInvoice:100\"/>");
  ASSERT_TRUE(attached) << attached.error();
  // XML needs no text recognition, so the status stays as it was saved.
  EXPECT_EQ(attached->extractionStatus, receipt.extractionStatus);
}

TEST_F(AttachOriginal, a_filed_receipt_also_gets_a_copy_in_its_filing_folder) {
  records::Receipt filed = hand_entered_expense();
  // Saved as filed while it has no file yet, so the attachment has to write both the original and
  // the filed copy.
  filed.status = "Abgelegt";
  filed = ws.save(filed);
  auto attached = attach(filed, "kassenbon.pdf", "application/pdf", kPdf);
  ASSERT_TRUE(attached) << attached.error();
  ASSERT_TRUE(attached->filedPath);
  EXPECT_TRUE(fs::exists(*attached->filedPath));
  EXPECT_NE(*attached->filedPath, *attached->originalPath);
}

}  // namespace
}  // namespace moraven::intake
