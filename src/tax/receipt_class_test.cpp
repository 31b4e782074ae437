/*
 * Exercises the receipt classification on small JSON snippets, mostly by changing one field and
 * asking the predicates again. The cases concentrate on wrongly typed or empty members, which must
 * fall back quietly, and on the point where storing a document turns a draft into an issued
 * invoice. The line view, the history row and the hand-over decoding are checked at the end.
 */
#include "tax/receipt_class.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using testing::receipt_of;

// The default status "Offen" does not count as stored, so an invoice built this way starts as a
// draft unless a test changes it.
Receipt issued(std::string_view invoice_data, std::string status = "Offen") {
  return testing::with_invoice_data(invoice_data, std::move(status));
}

// A plain expense reports the type "invoice" yet is neither draft nor issued, because it has no
// invoice data. A number as type or an array as data falls back to the same default.
TEST(DocumentTypes, default_to_invoice) {
  Receipt incoming = receipt_of("expense", 10);
  EXPECT_EQ(document_type_of(incoming), "invoice");
  EXPECT_FALSE(is_invoice_draft(incoming));
  EXPECT_FALSE(is_issued_invoice_with_document(incoming));
  EXPECT_EQ(issued_invoice_variant(incoming), IssuedInvoiceVariant::ordinary);
  EXPECT_EQ(document_type_of(issued(R"({"documentType":5})")), "invoice");
  EXPECT_EQ(document_type_of(issued(R"({"documentType":"quote"})")), "quote");
  EXPECT_EQ(document_type_of(issued(R"([1,2])")), "invoice");
}

TEST(IssuedDocuments, are_drafts_until_their_document_is_stored) {
  Receipt draft = issued(R"({"documentType":"invoice"})");
  // Set but empty, to show that the mere presence of a path does not count as a stored document.
  draft.filedPath = "";
  EXPECT_TRUE(is_invoice_draft(draft));
  EXPECT_FALSE(is_issued_invoice_with_document(draft));
  Receipt filed = draft;
  // The status alone moves the copy from draft to issued; its path is still empty.
  filed.status = "Abgelegt";
  EXPECT_FALSE(is_invoice_draft(filed));
  EXPECT_TRUE(is_issued_invoice_with_document(filed));
  EXPECT_TRUE(is_final_outgoing_invoice(filed));
  Receipt with_original = draft;
  with_original.originalPath = "Belege/x.pdf";
  EXPECT_TRUE(has_stored_document(with_original));
}

TEST(IssuedDocuments, quotes_are_never_drafts_nor_issued_invoices) {
  for (std::string_view type : {"quote", "order-confirmation", "delivery-note"}) {
    Receipt document = issued(fmt::format(R"({{"documentType":"{}"}})", type));
    EXPECT_TRUE(is_non_invoice_document(document)) << type;
    EXPECT_FALSE(is_invoice_draft(document)) << type;
    // Filing would turn an invoice into an issued one, but these types stay outside both groups
    // before and after.
    document.status = "Abgelegt";
    EXPECT_FALSE(is_issued_invoice_with_document(document)) << type;
  }
}

TEST(IssuedDocuments, variants_distinguish_credit_notes_and_advances) {
  EXPECT_EQ(issued_invoice_variant(issued(R"({"advanceInvoice":true})")), IssuedInvoiceVariant::advance);
  // The text "true" is not a boolean, so the invoice stays ordinary.
  EXPECT_EQ(issued_invoice_variant(issued(R"({"advanceInvoice":"true"})")), IssuedInvoiceVariant::ordinary);
  EXPECT_EQ(issued_invoice_variant(issued(R"({"documentType":"credit-note","advanceInvoice":true})")),
            IssuedInvoiceVariant::credit_note);
}

TEST(RecurringSeries, need_a_non_empty_series_id) {
  Receipt series = issued(R"({"recurrence":{"seriesId":"s1","active":true,"nextDate":"2025-04-01"}})");
  EXPECT_TRUE(is_recurring_series_invoice(series));
  EXPECT_TRUE(recurrence_of(series).has_value());
  Receipt empty = issued(R"({"recurrence":{"seriesId":"","active":true}})");
  EXPECT_FALSE(is_recurring_series_invoice(empty));
  EXPECT_FALSE(recurrence_of(empty).has_value());
  // Ended wins although the recurrence block says active.
  EXPECT_FALSE(recurring_series_active(series, true));
  // Filing is needed for the check of the next date: while the receipt is a draft, its own invoice
  // date would be returned instead of 2025-04-01.
  series.status = "Abgelegt";
  EXPECT_TRUE(recurring_series_active(series, false));
  EXPECT_EQ(recurring_next_date(series), "2025-04-01");
  Receipt draft = issued(R"({"recurrence":{"seriesId":"s1","nextDate":"2025-04-01"}})");
  EXPECT_EQ(recurring_next_date(draft), draft.invoiceDate);
}

// Gross 0 fails even when filed, and gross 5 fails for an expense that is only "Bereit". Income of
// 5 passes without being filed.
TEST(PositiveBookedReceipts, need_a_positive_gross_and_a_filed_expense) {
  Receipt expense = receipt_of("expense", 0);
  expense.status = "Abgelegt";
  EXPECT_FALSE(is_positive_booked_receipt(expense));
  expense.grossAmount = 5;
  EXPECT_TRUE(is_positive_booked_receipt(expense));
  expense.status = "Bereit";
  EXPECT_FALSE(is_positive_booked_receipt(expense));
  EXPECT_TRUE(is_positive_booked_receipt(receipt_of("income", 5)));
}

TEST(PaymentStatusIndex, matches_the_labels_exactly) {
  EXPECT_EQ(payment_status_index("Offen"), 0);
  EXPECT_EQ(payment_status_index("Teilbezahlt"), 1);
  EXPECT_EQ(payment_status_index("\xc3\x9c"
                                 "berf\xc3\xa4llig"),
            2);
  EXPECT_EQ(payment_status_index("Bezahlt"), 3);
  EXPECT_EQ(payment_status_index("Storniert"), 4);
  // A lower-case first letter differs in its bytes, so the label is unknown and gives 255. The
  // literal is split to end the hex escape before "b".
  EXPECT_EQ(payment_status_index("\xc3\xbc"
                                 "berf\xc3\xa4llig"),
            255);
}

TEST(ReceiptLinesView, keeps_lines_with_a_text_id) {
  // Of four entries two survive: the one with id 3 and the bare text "x" have no text id. Line "b"
  // stays, but its quantity is a text and therefore reads as none.
  Receipt invoice = issued(R"({"lines":[{"id":"a","quantity":2},{"id":3},"x",{"id":"b","quantity":"2"}]})");
  // The entry type is spelled out because it cannot be deduced from a braced list. Only "a" has an
  // entry, so the second line carries none.
  ReceiptLinesView<int> view = receipt_lines_view<int>(invoice, {{"a", 7}});
  ASSERT_EQ(view.lines.size(), 2u);
  EXPECT_EQ(view.receiptId, "r1");
  EXPECT_EQ(view.lines[0].id, "a");
  EXPECT_EQ(view.lines[0].quantity, 2.0);
  EXPECT_EQ(view.lines[0].entry, 7);
  EXPECT_EQ(view.lines[1].quantity, std::nullopt);
  EXPECT_EQ(view.lines[1].entry, std::nullopt);
}

TEST(PartnerHistoryRow, names_incoming_receipts_and_issued_documents) {
  Receipt credit = issued(R"({"documentType":"credit-note"})");
  credit.invoiceNumber = "GS-1";
  records::PartnerHistoryEntry entry =
      partner_document_history_row(credit, true, "2025-03-10", "10:00", "mail", 119.0, 11900, "first");
  EXPECT_EQ(entry.documentType, "credit-note");
  EXPECT_EQ(entry.number, "GS-1");
  EXPECT_EQ(entry.receiptId, "r1");
  EXPECT_TRUE(entry.income);
  EXPECT_TRUE(entry.cancelled);
  EXPECT_TRUE(entry.positions.empty());
  EXPECT_EQ(entry.reminderKind, "first");
  // Without invoice data the row says "receipt", although document_type_of would answer "invoice"
  // for the same receipt.
  Receipt incoming = receipt_of("expense", 10);
  EXPECT_EQ(partner_document_history_row(incoming, false, "", "", "document", std::nullopt, std::nullopt,
                                         std::nullopt)
                .documentType,
            "receipt");
}

TEST(PartnerHandover, decodes_standard_base64_with_padding) {
  EXPECT_EQ(decode_partner_handover("AAAA"), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(decode_partner_handover("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
  // An empty payload is valid and gives no bytes rather than an error.
  EXPECT_EQ(decode_partner_handover(""), std::vector<std::uint8_t>{});
  // These fail for missing padding, too much padding, a character outside the standard alphabet,
  // data after padding and a line break.
  for (std::string_view bad : {"AAA", "A===", "aG-k", "aGk=aGk=", "aG\n="}) {
    Result<std::vector<std::uint8_t>> decoded = decode_partner_handover(bad);
    ASSERT_FALSE(decoded.has_value()) << bad;
    EXPECT_EQ(decoded.error(), i18n::translate("core-accounting.partnerHandoverInvalid"));
  }
}

}  // namespace
}  // namespace moraven::tax
