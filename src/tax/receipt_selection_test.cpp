/*
 * Checks the selection rules on small hand-made receipts, mostly by comparing the addresses of the
 * picked receipts, so that order and identity are tested as well as content. The helpers build
 * recurring invoices and cancellations with the filed status that the issued-document checks look
 * for. Each test keeps its receipts in a vector and compares against elements of that vector, not
 * against the receipts copied into it.
 */
#include "tax/receipt_selection.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using testing::json;
using testing::receipt_of;

Receipt series_invoice(std::string id, std::string series, std::string next_date, std::string invoice_date) {
  Receipt receipt = receipt_of("income", 100, std::move(id));
  // Doubled braces are fmt's escape for literal ones, so the text becomes a JSON object with a
  // nested recurrence. No documentType is given, yet the receipt still has to count as an invoice
  // to enter a series.
  receipt.invoiceData =
      json(fmt::format(R"({{"recurrence":{{"seriesId":"{}","nextDate":"{}"}}}})", series, next_date));
  receipt.invoiceDate = std::move(invoice_date);
  receipt.status = "Abgelegt";
  return receipt;
}

Receipt cancellation_of(std::string id) {
  // The new id is built from a copy of the text before the parameter is moved from on the next
  // line; cancelling "x" gives "storno-x".
  Receipt receipt = receipt_of("income", -100, "storno-" + id);
  receipt.cancelsReceiptId = std::move(id);
  receipt.invoiceData = json(R"({"documentType":"cancellation"})");
  receipt.status = "Abgelegt";
  return receipt;
}

TEST(FindReceiptById, gives_the_first_match_or_nothing) {
  std::vector<Receipt> none;
  EXPECT_EQ(find_receipt_by_id(none, "a"), nullptr);
  std::vector<Receipt> twice = {receipt_of("income", 1, "a"), receipt_of("income", 2, "a")};
  EXPECT_EQ(find_receipt_by_id(twice, "a"), &twice[0]);
}

TEST(ReceiptSelection, picks_cancellations_refunds_and_listable_receipts) {
  Receipt refund = receipt_of("expense", -5, "refund");
  // Same kind and amount as the refund, so only its document type can keep it out of the refunds.
  Receipt quote = receipt_of("expense", -5, "quote");
  quote.invoiceData = json(R"({"documentType":"quote"})");
  Receipt draft = receipt_of("income", 10, "draft");
  draft.invoiceData = json("{}");
  std::vector<Receipt> receipts = {refund, quote, draft, receipt_of("income", 10, "x"), cancellation_of("x")};
  EXPECT_EQ(refund_expenses(receipts), (std::vector<const Receipt*>{&receipts[0]}));
  EXPECT_EQ(listable_receipts(receipts),
            (std::vector<const Receipt*>{&receipts[0], &receipts[3], &receipts[4]}));
  EXPECT_EQ(receipt_and_its_cancellations(receipts, "x"),
            (std::vector<const Receipt*>{&receipts[3], &receipts[4]}));
  EXPECT_TRUE(is_listed_or_issued_cancellation(receipts[4], {}));
  EXPECT_TRUE(is_listed_or_issued_cancellation(receipts[0], {"refund"}));
  EXPECT_FALSE(is_listed_or_issued_cancellation(receipts[0], {}));
}

TEST(ReceiptSelection, keeps_margin_sales_invoiced_on_the_bound) {
  std::vector<Receipt> receipts = {receipt_of("income", 1, "a"), receipt_of("income", 1, "b")};
  receipts[1].invoiceDate = "2025-03-11";
  // Only "b" was moved to the day after the bound, so "a" alone remains. The empty excluded id
  // matches neither receipt.
  EXPECT_EQ(check_receipt_in_date_range(receipts, "", std::string("2025-03-10")).size(), 1u);
  // Without a bound both dates pass, and the exclusion of "a" leaves "b".
  EXPECT_EQ(check_receipt_in_date_range(receipts, "a", std::nullopt).size(), 1u);
  EXPECT_TRUE(check_receipt_before_bound(receipts[0], std::string("2025-03-10")));
}

TEST(ReceiptSelection, reads_margin_lines_and_accepted_quotes) {
  Receipt sale = receipt_of("income", 1000);
  sale.invoiceData = json(
      R"({"lines":[{"description":"Bike","unitPrice":1000,"quantity":1,"margin":{"purchasePrice":600.5,"purchaseReceiptId":"p"}},{"unitPrice":5,"quantity":1}]})");
  // The second line of the sale has no margin object and must not appear.
  EXPECT_EQ(margin_lines_of(sale),
            (std::vector<MarginLine>{{"Bike", 1000, 1, "p", 60050,
                                      json(R"({"purchasePrice":600.5,"purchaseReceiptId":"p"})")}}));
  Receipt quote = receipt_of("income", 10, "q");
  quote.invoiceData = json(R"({"documentType":"quote","quoteDecision":"accepted"})");
  quote.status = "Abgelegt";
  // The copy keeps the id and status of the accepted quote, so the decision alone tells the two
  // apart.
  Receipt rejected = quote;
  rejected.invoiceData = json(R"({"documentType":"quote","quoteDecision":"rejected"})");
  std::vector<Receipt> quotes = {quote, rejected};
  EXPECT_EQ(accepted_quotes(quotes), (std::vector<const Receipt*>{&quotes[0]}));
}

TEST(TextRules, select_keys_years_and_file_stems) {
  std::vector<std::string> keys = {"2025-01", "2025", "202", "2024-Q1"};
  EXPECT_EQ(keys_with_prefix(keys, "2025"), (std::vector<std::string>{"2025-01", "2025"}));
  // Within [999, 2025], "2026" lies above and "-999" below, "+999" sits on the lower end, "20x5"
  // has a letter and "12345" is too long.
  std::vector<std::string> years = {"2024", "2026", "+999", "-999", "20x5", "12345"};
  EXPECT_EQ(years_within_range(years, 999, 2025), (std::vector<std::string>{"2024", "+999"}));
  std::vector<std::string> names = {"abc", "a.b.c", "x.json"};
  EXPECT_EQ(file_stems(names), (std::set<std::string>{"a", "x"}));
  EXPECT_EQ(advance_reference(json(R"({"receiptId":"r9"})")), "r9");
  // A receiptId that is a number is not converted to text but read as absent.
  EXPECT_EQ(advance_reference(json(R"({"receiptId":9})")), std::nullopt);
}

TEST(InvoiceSeriesGroups, skip_series_whose_every_invoice_is_cancelled) {
  // Series A has a single invoice, and it is cancelled, so the first call must step over A and
  // return B. In B, b3 has the latest invoice date but an earlier next date, which ranks first; b1
  // and b2 tie on the whole key.
  std::vector<Receipt> receipts = {series_invoice("a1", "A", "2025-05-01", "2025-04-01"),
                                   cancellation_of("a1"),
                                   series_invoice("b1", "B", "2025-05-01", "2025-04-01"),
                                   series_invoice("b2", "B", "2025-05-01", "2025-04-01"),
                                   series_invoice("b3", "B", "2025-04-01", "2025-04-02")};
  InvoiceSeriesGroups groups(receipts);
  std::optional<InvoiceSeries> series = groups.next_invoice_series();
  ASSERT_TRUE(series.has_value());
  EXPECT_EQ(series->seriesId, "B");
  EXPECT_EQ(series->members.size(), 3u);
  EXPECT_EQ(series->representative->id, "b2");  // the later of two equal keys
  EXPECT_FALSE(series->representativeCancelled);
  // B was the last series, so the walk ends here.
  EXPECT_FALSE(groups.next_invoice_series().has_value());
}

}  // namespace
}  // namespace moraven::tax
