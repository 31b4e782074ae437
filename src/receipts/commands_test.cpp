/*
 * Sends JSON arguments to named commands through the fixture's call and compares the reply text
 * with what a client would get. Where the reply alone proves too little, a test also looks at the
 * files under originals/sync or at the row in the receipts table. Expected errors are looked up by
 * translation key, except the argument errors, which are spelled out in full.
 */
#include <gtest/gtest.h>

#include "app/payload_bytes.hpp"
#include "i18n/translate.hpp"
#include "receipts/delivery.hpp"
#include "receipts/legal.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "storage/files.hpp"

namespace moraven::receipts {
namespace {

namespace fs = std::filesystem;
using records::Receipt;
using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

class ReceiptCommandsTest : public ::testing::Test, public ReceiptWorkspace {};

// Writes bytes as the JSON number array the commands take: "%PDF-" becomes [37,80,68,70,45] and
// empty input becomes "[]". The cast to unsigned char keeps high bytes positive; 0x89 has to come
// out as 137, not as a negative number where char is signed.
std::string byte_array(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
  return out + "]";
}

TEST_F(ReceiptCommandsTest, a_legal_pdf_is_stored_once_under_its_hash_within_its_size) {
  const std::string pdf = "%PDF-1.4 terms";
  const std::string hash = storage::sha256_hex(pdf);
  auto first = call("archive_legal_document", "{\"bytes\":" + byte_array(pdf) + "}");
  ASSERT_TRUE(first.ok()) << first.text();
  // The reply is a JSON string, so the hash is expected inside quotes.
  EXPECT_EQ(first.text(), "\"" + hash + "\"");
  const fs::path file = workspace.root() / "originals" / "sync" / (hash + ".pdf");
  // Taken between the two calls: if the second call wrote the file again, the time compared below
  // could change.
  const auto written = fs::last_write_time(file);
  EXPECT_EQ(call("archive_legal_document", "{\"bytes\":" + byte_array(pdf) + "}"), first);
  EXPECT_EQ(fs::last_write_time(file), written);

  EXPECT_EQ(call("archive_legal_document", R"({"bytes":[]})").text(),
            i18n::translate("core-mail.legalPdfInvalid"));
  // The prefix "%PDF-" is five bytes, so the filler brings the document to exactly
  // kMaxLegalPdfBytes. That size is still accepted; the single byte added below tips it over.
  std::string large = "%PDF-" + std::string(kMaxLegalPdfBytes - 5, 'x');
  EXPECT_TRUE(call("archive_legal_document", "{\"bytes\":" + byte_array(large) + "}").ok());
  large += 'x';
  EXPECT_EQ(call("archive_legal_document", "{\"bytes\":" + byte_array(large) + "}").text(),
            i18n::translate("core-storage.legalPdfTooLarge"));
  // A refused document must leave nothing behind, not even under its own hash.
  EXPECT_FALSE(fs::exists(workspace.root() / "originals" / "sync" / (storage::sha256_hex(large) + ".pdf")));
}

TEST_F(ReceiptCommandsTest, a_logo_is_stored_as_a_content_named_file_and_comes_back_inline) {
  // The first eight bytes are the PNG signature. The explicit length fixes how many bytes are
  // taken from the literal before the payload is appended.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const auto* data = reinterpret_cast<const std::uint8_t*>(png.data());
  const std::string url =
      "data:image/png;base64," + app::encode_base64(std::span<const std::uint8_t>(data, png.size()));
  Receipt receipt = sample_expense();
  receipt.kind = "income";
  receipt.deductibleVatAmount = 0;
  receipt.invoiceData =
      records::parse_json(R"({"profile":{"logoDataUrl":")" + url + R"(","name":"N"}})").value();
  // The local variable hides the fixture's method of the same name from its own declaration
  // onwards, so the call needs this->.
  Receipt saved = this->saved(call("save_receipt", save_args(receipt, false)));
  ASSERT_TRUE(saved.invoiceData);
  // The logo has to survive the round trip unchanged, although it is kept as a file in between.
  EXPECT_EQ(saved.invoiceData->find("profile")->find("logoDataUrl")->as_string(), url);
  // The reply carries the logo inline only; the row names the stored file.
  const std::string name = storage::sha256_hex(png) + ".png";
  EXPECT_EQ(saved.invoiceData->find("profile")->find("logoFile"), nullptr);
  EXPECT_TRUE(fs::exists(workspace.root() / "originals" / "sync" / name));
  auto guard = connection_guard();
  // Without a WHERE clause this reads the first row, which relies on the receipt saved above being
  // the only one.
  auto statement = guard.connection().prepare("SELECT invoice_json FROM receipts").value();
  ASSERT_TRUE(statement.step().value());
  // The stored JSON is searched as plain text: the inline key must be gone and the hash-based file
  // name must be there.
  EXPECT_EQ(statement.text(0).value().find("logoDataUrl"), std::string::npos);
  EXPECT_NE(statement.text(0).value().find(name), std::string::npos);
}

TEST_F(ReceiptCommandsTest, a_logo_file_name_that_is_no_content_name_is_never_read) {
  // This file has a PNG signature and lies one level above sync, so "../secret.png" would lead to
  // a real image if the name were simply joined to the folder. A missing logo below therefore
  // can't be put down to a missing file.
  testing_support::write_bytes(workspace.root() / "originals" / "secret.png", "\x89PNG\r\n\x1a\nsecret");
  // The names fail in different ways: a step up, an absolute path, a stem that is no hash, and a
  // stem of 64 hex digits with the wrong extension.
  for (const std::string& name :
       std::vector<std::string>{"../secret.png", "/etc/passwd", "ABC.png", std::string(64, 'a') + ".exe"}) {
    Receipt receipt = sample_expense();
    receipt.kind = "income";
    receipt.deductibleVatAmount = 0;
    records::Object profile;
    profile.set("logoFile", name);
    records::Object invoice;
    invoice.set("profile", records::Value(std::move(profile)));
    receipt.invoiceData = records::Value(std::move(invoice));
    Receipt saved = this->saved(call("save_receipt", save_args(receipt, false)));
    ASSERT_TRUE(saved.invoiceData) << name;
    // Saving still succeeds with such a name; the reply just carries no inline logo.
    EXPECT_EQ(saved.invoiceData->find("profile")->find("logoDataUrl"), nullptr) << name;
  }
}

TEST_F(ReceiptCommandsTest, stored_bytes_are_read_only_from_the_originals) {
  testing_support::write_bytes(workspace.root() / "originals" / "sync" / "a.pdf", "%PDF-");
  // The path goes through write_json so that quotes and backslashes in it are escaped properly.
  auto reply =
      call("read_original_bytes",
           "{\"path\":" + records::write_json((workspace.root() / "originals/sync/a.pdf").string()) + "}");
  EXPECT_EQ(reply.text(), "[37,80,68,70,45]");
  // This path is inside the workspace but outside originals, which is enough for the call to fail.
  auto outside =
      call("read_original_bytes",
           "{\"path\":" + records::write_json((workspace.root() / "moraven.sqlite3").string()) + "}");
  EXPECT_FALSE(outside.ok());
}

TEST_F(ReceiptCommandsTest, a_mail_pdf_is_made_only_from_a_stored_mail) {
  // The file is in the right folder and has the right extension, so the failure must come from its
  // content.
  testing_support::write_bytes(workspace.root() / "originals" / "sync" / "note.eml", "no mail at all");
  auto not_a_mail =
      call("read_mail_pdf",
           "{\"path\":" + records::write_json((workspace.root() / "originals/sync/note.eml").string()) + "}");
  ASSERT_FALSE(not_a_mail.ok());
  EXPECT_EQ(not_a_mail.text(), i18n::translate("core-mail.pdfRenderFailed"));
  auto outside =
      call("read_mail_pdf",
           "{\"path\":" + records::write_json((workspace.root() / "moraven.sqlite3").string()) + "}");
  ASSERT_FALSE(outside.ok());
  // The message must differ from the rendering error, which shows that the path was turned down
  // for another reason than a failed rendering.
  EXPECT_NE(outside.text(), i18n::translate("core-mail.pdfRenderFailed"));
}

TEST_F(ReceiptCommandsTest, arguments_are_decoded_before_any_work) {
  // With both arguments missing the error names receipt; once receipt is given, it names archive.
  // The texts are compared word for word, so a change in wording breaks this test.
  EXPECT_EQ(
      call("save_receipt", "{}").text(),
      "invalid args `receipt` for command `save_receipt`: command save_receipt missing required key receipt");
  Receipt receipt = sample_expense();
  EXPECT_EQ(
      call("save_receipt", "{\"receipt\":" + records::write_json(receipt) + "}").text(),
      "invalid args `archive` for command `save_receipt`: command save_receipt missing required key archive");
}

TEST_F(ReceiptCommandsTest, the_delivery_log_lists_the_attempts_of_the_asked_year) {
  Receipt invoice = sample_expense();
  invoice.kind = "income";
  invoice.deductibleVatAmount = 0;
  // Both attempts belong to one receipt and differ in the year of createdAt, so the year has to be
  // applied to the attempt and not to the receipt as a whole.
  invoice.invoiceData =
      records::parse_json(R"({"deliveryHistory":[{"id":"a","type":"invoice","status":"sent",)"
                          R"("createdAt":"2026-09-01T10:00:00+00:00"},{"id":"b","type":"invoice",)"
                          R"("status":"sent","createdAt":"2025-09-01T10:00:00+00:00"}]})")
          .value();
  {
    // The block ends the guard's life before call runs the command, so the test doesn't hold on to
    // the connection meanwhile.
    auto guard = connection_guard();
    ASSERT_TRUE(write_receipt_row(guard.connection(), invoice, std::nullopt));
  }
  auto reply = call("delivery_log", R"({"year":"2026"})");
  ASSERT_TRUE(reply.ok()) << reply.text();
  const auto rows = records::read_json<std::vector<records::DeliveryLogEntry>>(reply.text()).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].attemptId, "a");
  EXPECT_EQ(rows[0].receiptId, invoice.id);
  // A year without attempts gives an empty list, not an error.
  EXPECT_EQ(call("delivery_log", R"({"year":"2024"})").text(), "[]");
  // The year must be a JSON string; the number 2026 is refused.
  EXPECT_FALSE(call("delivery_log", R"({"year":2026})").ok());
}

}  // namespace
}  // namespace moraven::receipts
