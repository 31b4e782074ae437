/*
 * Tests the way from stored object files back to data URLs, for settings profiles and for
 * receipts. The fixture writes files into the synced originals of a temporary workspace under
 * their content name, and the tests put these names into profile JSON and look at which members
 * come back. The cases cover the synced copy, the fallback to a receipt's original, refused names
 * and the narrower treatment of receipts.
 */
#include "receipts/logo.hpp"

#include <gtest/gtest.h>

#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "storage/files.hpp"

namespace moraven::receipts {
namespace {

namespace fs = std::filesystem;
using records::Value;

// Just the PNG signature followed by text: the image is not decoded, and its type comes from the
// file extension.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kPdf = "%PDF-1.7 terms";

class InvoiceObjects : public ::testing::Test, public testing_support::ReceiptWorkspace {
 protected:
  // Writes the bytes under their content name among the synced originals.
  std::string synced(const std::string& bytes, const std::string& extension) {
    const std::string name = storage::sha256_hex(bytes) + "." + extension;
    testing_support::write_bytes(workspace.root() / "originals" / "sync" / name, bytes);
    return name;
  }
  // Takes the connection guard itself, so a test that needs the connection first lets go of its
  // own.
  Value inlined(std::string_view profile_json) {
    Value profile = records::parse_json(profile_json).value();
    auto guard = connection_guard();
    inline_invoice_profile_objects(guard.connection(), workspace.root(), profile);
    return profile;
  }
};

// legalWithdrawal is a plain string here and must pass through, while legalTerms is an object
// whose PDF is inlined.
TEST_F(InvoiceObjects, the_logo_and_the_legal_pdfs_of_a_profile_come_back_as_data_urls) {
  const std::string logo = synced(kPng, "png");
  const std::string terms = synced(kPdf, "pdf");
  const Value profile = inlined(R"({"name":"N","logoFile":")" + logo + R"(","legalTerms":{"pdfFile":")" + terms +
                                R"("},"legalWithdrawal":"text"})");
  EXPECT_EQ(profile.find("logoFile"), nullptr);
  EXPECT_TRUE(profile.find("logoDataUrl")->as_string().starts_with("data:image/png;base64,"));
  EXPECT_EQ(profile.find("legalTerms")->find("pdfFile"), nullptr);
  EXPECT_TRUE(profile.find("legalTerms")->find("pdfDataUrl")->as_string().starts_with("data:application/pdf;base64,"));
  EXPECT_EQ(profile.find("legalWithdrawal")->as_string(), "text");
  EXPECT_EQ(profile.find("name")->as_string(), "N");
}

// The file lies outside the synced folder under an ordinary name, so only the hash stored with the
// receipt row connects it to the wanted object.
TEST_F(InvoiceObjects, a_logo_missing_from_the_synced_folder_is_read_from_a_receipt_with_the_same_content) {
  const std::string hash = storage::sha256_hex(kPng);
  const fs::path original = workspace.root() / "originals" / "2025" / "logo.png";
  testing_support::write_bytes(original, kPng);
  Receipt receipt = testing_support::sample_expense();
  receipt.originalPath = original.string();
  {
    auto guard = connection_guard();
    ASSERT_TRUE(write_receipt_row(guard.connection(), receipt, hash));
  }
  const Value profile = inlined(R"({"logoFile":")" + hash + R"(.png"})");
  EXPECT_EQ(profile.find("logoFile"), nullptr);
  EXPECT_NE(profile.find("logoDataUrl"), nullptr);
}

// The first two names lead to a file that exists, so it is the form of the name that rules them
// out. The third has a content name but an extension without a type, and the last is well formed
// but has no file.
TEST_F(InvoiceObjects, names_that_are_no_vault_objects_or_have_no_type_stay_untouched) {
  testing_support::write_bytes(workspace.root() / "originals" / "sync" / "logo.png", kPng);
  const std::string exe = synced(kPng, "exe");
  for (const std::string& name : {std::string("logo.png"), std::string("../sync/logo.png"), exe,
                                  std::string(64, 'a') + ".png"}) {
    const std::string json = R"({"logoFile":")" + name + R"("})";
    // Comparing the whole text also shows that no member was added or reordered.
    EXPECT_EQ(records::write_json(inlined(json)), json) << name;
  }
}

TEST_F(InvoiceObjects, a_receipt_gets_only_its_logo_inline) {
  const std::string logo = synced(kPng, "png");
  const std::string terms = synced(kPdf, "pdf");
  Receipt receipt = testing_support::sample_expense();
  receipt.invoiceData = records::parse_json(R"({"profile":{"logoFile":")" + logo +
                                            R"(","legalTerms":{"pdfFile":")" + terms + R"("}}})")
                            .value();
  auto guard = connection_guard();
  inline_invoice_logo(guard.connection(), workspace.root(), receipt);
  const Value* profile = invoice_profile_of(receipt) ? receipt.invoiceData->find("profile") : nullptr;
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->find("logoFile"), nullptr);
  EXPECT_NE(profile->find("logoDataUrl"), nullptr);
  // The PDF is there to be read, so the name stays because receipts leave it out, not because the
  // file is missing.
  EXPECT_EQ(profile->find("legalTerms")->find("pdfFile")->as_string(), terms);
}

}  // namespace
}  // namespace moraven::receipts
