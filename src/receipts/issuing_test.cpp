/*
 * Runs the issuing command end to end: a test builds an income receipt, sends it with the PDF
 * bytes as JSON arguments and checks the stored result or the exact refusal text. Counting the
 * files in originals/generated shows that a refused document leaves nothing on disk. Several tests
 * issue documents in sequence, because number checks, quote limits, credits and advances all
 * depend on what was stored before.
 */
#include "receipts/issuing.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "receipts/test_support.hpp"
#include "settlements/replay.hpp"
#include "settlements/simple_payment.hpp"
#include "settlements/supersession.hpp"
#include "storage/files.hpp"

namespace moraven::receipts {
namespace {

namespace fs = std::filesystem;
using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;

// GoogleTest builds a new fixture for each test, so numbers such as "A-1" can recur and the
// expected file counts start from zero.
class IssuingTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  // Turns the sample expense into an income receipt and keeps its amounts, a gross of 119.00 EUR
  // on which the credit and advance tests rely. The JSON must parse, because value() is taken
  // unchecked.
  static Receipt invoice(const std::string& number, std::string_view invoice_json = R"({"language":"en"})") {
    Receipt r = sample_expense();
    r.kind = "income";
    r.deductibleVatAmount = 0;
    r.category = "Dienstleistung";
    r.invoiceNumber = number;
    r.invoiceData = records::parse_json(invoice_json).value();
    return r;
  }
  static std::string args(const Receipt& r, std::string_view pdf) {
    std::string bytes = "[";
    // The PDF travels as a JSON array of byte values, so "%P" becomes [37,80]. Without the cast to
    // unsigned char, bytes above 127 could come out negative.
    for (std::size_t i = 0; i < pdf.size(); ++i)
      bytes += (i ? "," : "") + std::to_string(static_cast<unsigned char>(pdf[i]));
    return "{\"receipt\":" + records::write_json(r) + ",\"pdfBytes\":" + bytes + "]}";
  }
  std::size_t generated_files() {
    // With an error code the iterator of a missing folder equals the end iterator, so the count is
    // 0 instead of an exception when nothing has been issued yet.
    std::error_code error;
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(workspace.root() / "originals" / "generated", error))
      ++n;
    return n;
  }
};

constexpr std::string_view kPdf = "%PDF-1.7 invoice";

TEST_F(IssuingTest, an_invoice_is_stored_with_its_pdf_and_a_filed_copy) {
  Receipt issued = saved(call("save_generated_invoice", args(invoice("2026-001"), kPdf)));
  EXPECT_EQ(issued.status, "Abgelegt");
  // The first word follows the "language" of the invoice data, here "en", while the folders of the
  // filed copy stay German.
  EXPECT_EQ(issued.originalFileName, "Invoice_2026-001.pdf");
  EXPECT_EQ(issued.mimeType, "application/pdf");
  ASSERT_TRUE(issued.originalPath && issued.filedPath);
  EXPECT_EQ(fs::path(*issued.originalPath).parent_path(), workspace.root() / "originals" / "generated");
  EXPECT_EQ(storage::read_regular_file(*issued.filedPath, 100, "").value(), kPdf);
  EXPECT_EQ(fs::path(*issued.filedPath).parent_path(),
            workspace.root() / "Belege/Einnahmen/2026/08/Dienstleistung");
  auto guard = connection_guard();
  // The row holds the hash of exactly the bytes handed over, which ties the receipt to its stored
  // original.
  EXPECT_EQ(receipt_content_hash(guard.connection(), issued.id).value(), storage::sha256_hex(kPdf));
}

TEST_F(IssuingTest, a_number_serves_one_document_per_group_and_a_refusal_leaves_no_files) {
  ASSERT_TRUE(call("save_generated_invoice", args(invoice("7"), kPdf)).ok());
  // Invoices and credit notes share one number group, so the credit note cannot take "7" although
  // its type differs. The refusal names the vendor of the document that holds the number.
  auto taken =
      call("save_generated_invoice",
           args(invoice("7", R"({"documentType":"credit-note","referenceInvoiceNumber":"7"})"), kPdf));
  EXPECT_EQ(taken.text(),
            i18n::translate("core-receipts.numberTaken", {{"number", "7"}, {"vendor", "Muster GmbH"}}));
  EXPECT_EQ(generated_files(), 1u);
  // Quotes count in a group of their own, so the same "7" is free here and a second file appears.
  Receipt quote = invoice("7", R"({"documentType":"quote"})");
  EXPECT_TRUE(call("save_generated_invoice", args(quote, kPdf)).ok());
  EXPECT_EQ(generated_files(), 2u);
}

// Issuing runs the chain checks of sales documents: an invoice bills no more
// than its quote offers, and an accepted quote takes no newer version.
TEST_F(IssuingTest, an_invoice_or_quote_version_that_does_not_fit_its_source_is_not_issued) {
  const std::string quote_lines =
      R"("lines":[{"id":"a","description":"Beratung","quantity":2}])";
  Receipt accepted = saved(call(
      "save_generated_invoice",
      args(invoice("A-1", R"({"documentType":"quote","quoteDecision":"accepted",)" + quote_lines + "}"), kPdf)));
  // Taken after the quote is issued, so the later comparison covers just the two refused
  // documents.
  const std::size_t files = generated_files();

  const std::string follows = R"("referenceDocumentId":")" + accepted.id + R"(")";
  // Line "a" asks for 3 where the quote offers 2. The test looks only for the line's description
  // in the refusal, not for the full wording.
  Receipt too_much = invoice("R-1", "{" + follows +
                                        R"(,"lines":[{"id":"a","description":"Beratung","quantity":3}]})");
  auto refused = call("save_generated_invoice", args(too_much, kPdf));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.text().find("Beratung"), std::string::npos) << refused.text();

  // A quote that refers to another quote counts as its newer version, and the accepted decision of
  // the first one rules that out.
  Receipt version = invoice("A-2", R"({"documentType":"quote",)" + follows + "," + quote_lines + "}");
  EXPECT_EQ(call("save_generated_invoice", args(version, kPdf)).text(),
            i18n::translate("core-receipts.acceptedQuoteNotReplaced"));
  EXPECT_EQ(generated_files(), files);

  // Billing exactly the offered 2 is allowed. It also shows that the refused invoice over 3 used
  // up nothing of the quote.
  Receipt fitting = invoice("R-2", "{" + follows + R"(,"lines":[{"id":"a","description":"Beratung","quantity":2}]})");
  EXPECT_TRUE(call("save_generated_invoice", args(fitting, kPdf)).ok());
}

TEST_F(IssuingTest, refusals_of_issuing) {
  EXPECT_EQ(call("save_generated_invoice", args(invoice("1"), "PDF")).text(),
            i18n::translate("core-receipts.generatedPdfInvalid"));
  // A number made only of blanks counts as missing.
  EXPECT_EQ(call("save_generated_invoice", args(invoice("  "), kPdf)).text(),
            i18n::translate("core-receipts.invoiceNumberMissing"));
  // The returned receipt is already issued. Neither issuing it again nor an ordinary save with
  // changed notes may alter it, and both give the same refusal.
  Receipt issued = saved(call("save_generated_invoice", args(invoice("2"), kPdf)));
  EXPECT_EQ(call("save_generated_invoice", args(issued, kPdf)).text(),
            i18n::translate("core-receipts.issuedInvoiceFixed"));
  Receipt changed = issued;
  changed.notes = "changed";
  EXPECT_EQ(call("save_receipt", save_args(changed, false)).text(),
            i18n::translate("core-receipts.issuedInvoiceFixed"));
  // VAT is 0, the rate is unset and gross is 100, as fits a tax-free supply, so the empty VAT id
  // of the French recipient is what gets refused.
  Receipt eu = invoice("3", R"({"recipient":{"country":"FR","vatId":""}})");
  eu.taxCase = "intra-eu-supply";
  eu.vatAmount = 0;
  eu.vatRate.reset();
  eu.grossAmount = 100;
  eu.category = "Warenverkauf";
  EXPECT_EQ(call("save_generated_invoice", args(eu, kPdf)).text(),
            i18n::translate("core-receipts.intraEuSupplyToEuBusiness"));
  // Only invoice "2" was issued, so one file remains after all the refusals.
  EXPECT_EQ(generated_files(), 1u);
}

// Order confirmations and delivery notes pass the chain checks of their own
// commands; issuing them as invoices would bypass those.
TEST_F(IssuingTest, an_order_confirmation_or_delivery_note_is_not_issued_as_an_invoice) {
  Receipt quote = saved(call("save_generated_invoice",
                             args(invoice("A-1", R"({"documentType":"quote","quoteDecision":"rejected"})"), kPdf)));
  for (const std::string type : {"order-confirmation", "delivery-note"}) {
    // The reference names a quote that really is stored, so a missing source cannot be the reason
    // for the refusal.
    Receipt document =
        invoice(type + "-1", R"({"documentType":")" + type + R"(","referenceDocumentId":")" + quote.id + R"("})");
    EXPECT_EQ(call("save_generated_invoice", args(document, kPdf)).text(),
              i18n::translate("core-receipts.chainDocumentFromQuote"))
        << type;
  }
  EXPECT_EQ(generated_files(), 1u);
}

TEST_F(IssuingTest, a_credit_note_is_bound_to_its_invoice_and_credits_no_more_than_is_left) {
  ASSERT_TRUE(call("save_generated_invoice", args(invoice("100"), kPdf)).ok());
  // Splits a gross amount at 19 % VAT without rounding: -100 gives about -84.03 net and -15.97
  // VAT. Credits are negative throughout.
  auto credit = [](const std::string& number, double gross, std::string_view reference = "100") {
    Receipt r = invoice(number, R"({"documentType":"credit-note","referenceInvoiceNumber":")" +
                                    std::string(reference) + "\"}");
    r.netAmount = gross / 1.19;
    r.vatAmount = gross - r.netAmount;
    r.grossAmount = gross;
    return r;
  };
  // No invoice "999" exists, so the credit note has nothing to be bound to.
  EXPECT_EQ(
      call("save_generated_invoice", args(credit("G1", -10, "999"), kPdf)).text(),
      i18n::translate("core-receipts.creditNoteInvoiceUnbound", {{"number", "999"}, {"currency", "EUR"}}));
  // Of 119.00 this leaves 19.00. The next credit of 19.01 is one cent too much and is refused with
  // the remaining amount, and 19.00 then fits exactly.
  ASSERT_TRUE(call("save_generated_invoice", args(credit("G2", -100), kPdf)).ok());
  auto exceeding = call("save_generated_invoice", args(credit("G3", -19.01), kPdf));
  EXPECT_EQ(exceeding.text(), i18n::translate("core-receipts.creditNotesExceedInvoice",
                                              {{"number", "100"}, {"amount", "19,00"}, {"currency", "EUR"}}));
  EXPECT_TRUE(call("save_generated_invoice", args(credit("G4", -19), kPdf)).ok());
  Receipt exempt = credit("G5", -1);
  exempt.taxCase = "small-business";
  exempt.vatRate.reset();
  exempt.vatAmount = 0;
  exempt.netAmount = -1;
  EXPECT_FALSE(call("save_generated_invoice", args(exempt, kPdf)).ok());
}

TEST_F(IssuingTest, a_final_invoice_binds_only_the_advances_it_states_as_they_are_paid) {
  Receipt advance = saved(call("save_generated_invoice", args(invoice("A-1", R"({"advanceInvoice":true})"), kPdf)));
  {
    // The block ends the guard's hold on the connection before the next command runs.
    auto guard = connection_guard();
    ASSERT_TRUE(settlements::apply_settlement_change(
        guard.connection(), settlement_reads(), advance.id,
        records::FullPaymentRequest{.payment = records::FullPayment{.date = "2026-08-20", .full = true}}, std::nullopt));
  }
  // The amounts agree with each other at 19 %: 500 net plus 95 VAT is 595 gross. The date lies
  // after the payment of 20 August, so the advance is already paid by then.
  auto final_with = [&](const records::AdvanceInvoiceRef& ref) {
    Receipt final = invoice("F-1");
    final.netAmount = 500;
    final.vatAmount = 95;
    final.grossAmount = 595;
    final.invoiceDate = "2026-08-30";
    final.invoiceData->as_object().set("advances", records::Value(records::Array{records::to_value(ref)}));
    return final;
  };
  // The summary takes the paid sum in cents, 11'900 for 119.00. The altered copy differs from it
  // only in the received amount, which is enough for a refusal.
  records::AdvanceInvoiceRef ref = settlements::payment_summary_of(advance, 11'900);
  records::AdvanceInvoiceRef changed = ref;
  changed.received = 100;
  Receipt refused = final_with(changed);
  EXPECT_EQ(call("save_generated_invoice", args(refused, kPdf)).text(),
            i18n::translate("core-receipts.deductedAdvanceMismatch"));
  EXPECT_EQ(generated_files(), 1u);

  // Reuses number "F-1", which the refused attempt did not occupy.
  Receipt issued = saved(call("save_generated_invoice", args(final_with(ref), kPdf)));
  auto guard = connection_guard();
  const auto settlement =
      settlements::settlement_of_receipt(guard.connection(), issued.id, settlement_reads()).value();
  ASSERT_TRUE(settlement);
  // The settlement lists exactly the advance that the final invoice states.
  EXPECT_EQ(settlement->advances, std::vector<std::string>{advance.id});
}

}  // namespace
}  // namespace moraven::receipts
