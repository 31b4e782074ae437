/*
 * Checks the margin scheme from the amounts of single lines up to the issuing of documents. Small
 * builders make purchases, margin lines, sales and credit notes in memory, and most tests hand
 * these straight to the functions, so that a case differs from its neighbours in one or two
 * fields. The last test works on a stored workspace instead: it writes a purchase and then issues
 * invoices and credit notes by command, so each outcome depends on what the calls before it have
 * stored. Fixtures state prices in euros, while the expected figures are in cents.
 */
#include "receipts/margin_scheme.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "tax/receipt_class.hpp"

namespace moraven::receipts {
namespace {

using testing_support::sample_expense;

records::Value json(std::string_view text) { return records::parse_json(text).value(); }

// A purchase that qualifies for the scheme as it stands: tests break one condition at a time from
// here. The two blanks in the vendor name are deliberate input, since refusal messages keep them
// while the sale rows reduce them to one.
Receipt purchase(const std::string& id, double gross) {
  Receipt r = sample_expense();
  r.id = id;
  r.vendor = "Privat  Meier";
  r.invoiceNumber = "A-" + id;
  r.invoiceDate = "2026-01-05";
  r.category = "Wareneinkauf";
  r.netAmount = r.grossAmount = gross;
  r.vatRate = 0;
  r.vatAmount = r.deductibleVatAmount = 0;
  r.status = "Abgelegt";
  return r;
}

// A margin line of one item: its sale amount and what it cost.
std::string line(std::string_view description, double amount, std::string_view purchase_id, double price,
                 std::string_view extra = "") {
  // Doubled braces are literal braces to fmt. The extra text goes inside the margin object behind
  // the purchase price, so it must bring its own leading comma, as in ,"salePrice":700.
  return fmt::format(
      R"({{"description":"{}","quantity":1,"unitPrice":{},"margin":{{"purchaseReceiptId":"{}","purchasePrice":{}{}}}}})",
      description, amount, purchase_id, price, extra);
}

// An issued income document with a stored PDF.
Receipt sale(const std::string& id, const std::string& number, std::vector<std::string> lines, double gross,
             std::string_view extra = "") {
  // The extra text lands beside the lines array at the top level of the invoice data, not inside a
  // line, and again needs a leading comma. Without it the document is a plain invoice dated
  // 2026-03-10, which the tests on bounds and periods rely on.
  Receipt r = sample_expense();
  r.id = id;
  r.kind = "income";
  r.vendor = "Kunde";
  r.invoiceNumber = number;
  r.invoiceDate = "2026-03-10";
  r.category = "Warenverkauf";
  r.grossAmount = gross;
  r.deductibleVatAmount = 0;
  r.status = "Abgelegt";
  r.originalPath = "/x/" + id + ".pdf";
  std::string joined;
  for (const auto& l : lines) joined += (joined.empty() ? "" : ",") + l;
  r.invoiceData = json(fmt::format(R"({{"lines":[{}]{}}})", joined, extra));
  return r;
}

// The reference is the invoice number of the credited invoice, not its receipt id. Line amounts
// stay positive; the direction shows in the document type and in the negative gross that the
// caller passes.
Receipt credit_note(const std::string& id, const std::string& reference, std::vector<std::string> lines,
                    double gross) {
  return sale(id, "G-" + id, std::move(lines), gross,
              fmt::format(R"(,"documentType":"credit-note","referenceInvoiceNumber":"{}")", reference));
}

class MarginScheme : public ::testing::Test {
 protected:
  // Expected texts come from the same translations and hold amounts in German form, such as
  // "500,00 €", so the language must be fixed before a test body runs. The reset keeps the choice
  // from reaching other tests.
  void SetUp() override { i18n::set_interface_language(i18n::Language::de); }
  void TearDown() override { i18n::reset_interface_language(); }
};

// A margin of null or of a bare number does not make a margin line. The small-business case proves
// it a second time: the same tax case is refused once a real margin line is present, yet this
// document passes.
TEST_F(MarginScheme, only_lines_with_a_margin_object_are_margin_lines) {
  Receipt plain = sale("s", "1",
                       {R"({"description":"a","quantity":2,"unitPrice":5,"margin":null})",
                        R"({"description":"b","quantity":2,"unitPrice":5,"margin":3})"},
                       20);
  plain.taxCase = "small-business";
  EXPECT_FALSE(has_margin_lines(plain));
  EXPECT_TRUE(margin_issue_checks({}, plain));
  // Of 550.00 gross, the margin line bills 500.00 and the plain line the other 50.00. The taxed
  // margin is 500.00 less the purchase price of 300.00, hence 20000 cents.
  Receipt mixed = sale("m", "2", {line("Rad", 500, "p", 300), R"({"quantity":1,"unitPrice":50})"}, 550);
  EXPECT_EQ(margin_line_cents(mixed), 50000);
  EXPECT_EQ(non_margin_cents(mixed), 5000);
  EXPECT_EQ(taxed_margin_cents(mixed), 20000);
}

TEST_F(MarginScheme, refusals_of_an_invoice_with_margin_lines) {
  Receipt with_vat = purchase("v", 500);
  // Half a cent is the smallest VAT that counts, because it rounds up to one cent; this purchase
  // is therefore live but not resellable.
  with_vat.vatAmount = with_vat.deductibleVatAmount = 0.005;
  const std::vector<Receipt> live = {purchase("p", 500), with_vat};
  struct Case {
    std::string name;
    Receipt invoice;
    std::string expected;
  };
  Receipt small_business = sale("i", "1", {line("Rad", 400, "p", 100)}, 400);
  small_business.taxCase = "small-business";
  Receipt two_pieces = sale("i", "1", {line("Rad", 400, "p", 100)}, 800);
  two_pieces.invoiceData = json(R"({"lines":[{"quantity":2,"unitPrice":400,"margin":{"purchasePrice":1}}]})");
  // The oversold pair shows that lines of one invoice are added up per purchase: 300 fits into 500
  // alone, but 300 + 300 = 600 does not. Using the price up exactly, 200 + 300 = 500, is allowed.
  // The same 600 passes on an advance invoice.
  const std::vector<Case> cases = {
      {"tax case", small_business, i18n::translate("core-receipts.marginOnlyStandardEur")},
      {"quantity", two_pieces, i18n::translate("core-receipts.invoiceDataIncomplete")},
      {"negative price", sale("i", "1", {line("Rad", 400, "p", -0.01)}, 400),
       i18n::translate("core-receipts.invoiceDataIncomplete")},
      {"purchase gone", sale("i", "1", {line("Rad", 400, "gone", 100)}, 400),
       i18n::translate("core-receipts.marginPurchaseMissing", {{"line", "Rad"}})},
      {"purchase with VAT", sale("i", "1", {line("Rad", 400, "v", 100)}, 400),
       i18n::translate("core-receipts.marginPurchaseNotResellable",
                       {{"vendor", "Privat  Meier"}, {"number", "A-v"}})},
      {"oversold", sale("i", "1", {line("Rad", 400, "p", 300), line("Sattel", 400, "p", 300)}, 800),
       i18n::translate(
           "core-receipts.marginPurchaseOversold",
           {{"vendor", "Privat  Meier"}, {"number", "A-p"}, {"left", "500,00 €"}, {"stated", "600,00 €"}})},
      {"within the price", sale("i", "1", {line("Rad", 400, "p", 200), line("Sattel", 400, "p", 300)}, 800),
       ""},
      {"advance invoice states no price",
       sale("i", "1", {line("Rad", 400, "p", 300), line("Sattel", 400, "p", 300)}, 800,
            R"(,"advanceInvoice":true)"),
       ""},
  };
  for (const auto& c : cases) {
    const Status result = margin_issue_checks(live, c.invoice);
    // An accepted invoice is mapped to an empty text, so cases that must pass expect "" and the
    // error is read on failure alone.
    EXPECT_EQ(result ? std::string() : result.error(), c.expected) << c.name;
  }
}

// Builds one list of receipts step by step, so the order of the blocks matters. Starting point:
// 400 + 250 = 650 euros of the purchase price of 1000 are used; leaving out s2 brings this back to
// 400.
TEST_F(MarginScheme, what_is_sold_of_a_purchase) {
  const Receipt p = purchase("p", 1000);
  const Receipt first = sale("s1", "R1", {line("Rad", 700, "p", 400, R"(,"salePrice":700)")}, 700);
  const Receipt second = sale("s2", "R2", {line("Sattel", 300, "p", 250)}, 300);
  std::vector<Receipt> receipts = {p, first, second};
  EXPECT_EQ(margin_sold_by_purchase(receipts, std::nullopt, std::nullopt).at("p"), 65000);
  // Re-issuing an invoice does not count its own stored version.
  EXPECT_EQ(margin_sold_by_purchase(receipts, "s2", std::nullopt).at("p"), 40000);
  // Invoices after the bound do not count.
  EXPECT_EQ(margin_sold_by_purchase(receipts, std::nullopt, std::string("2026-03-09")).count("p"), 0u);

  // An issued cancellation takes the invoice's sales back.
  Receipt cancellation = sale("c", "S1", {}, -300, R"(,"documentType":"cancellation")");
  // The cancellation carries no lines. It acts through the id of the cancelled receipt, and the
  // 250 of s2 become free again.
  cancellation.cancelsReceiptId = "s2";
  receipts.push_back(cancellation);
  EXPECT_EQ(margin_sold_by_purchase(receipts, std::nullopt, std::nullopt).at("p"), 40000);

  // A credit note that returns the item at its full sale price frees its
  // purchase price, at most what the invoice stated for the purchase.
  receipts.push_back(credit_note("g", "R1", {line("Rad", 700, "p", 900, R"(,"salePrice":700)")}, -700));
  // The note states a purchase price of 900, but the invoice used 400 for this purchase, so 400
  // are freed and the figure stops at 0 instead of falling to -500.
  EXPECT_EQ(margin_sold_by_purchase(receipts, std::nullopt, std::nullopt).at("p"), 0);
  // Crediting 100 of a sale price of 700 is a price reduction, not a return: the item stays sold
  // and its 400 stay used.
  receipts.back() = credit_note("g", "R1", {line("Rad", 100, "p", 400, R"(,"salePrice":700)")}, -100);
  EXPECT_EQ(margin_sold_by_purchase(receipts, std::nullopt, std::nullopt).at("p"), 40000);

  const auto balances = margin_purchase_balances(receipts, std::nullopt, std::nullopt);
  ASSERT_EQ(balances.size(), 1u);
  EXPECT_EQ(balances[0].receiptId, "p");
  EXPECT_EQ(balances[0].grossCents, 100000);
  EXPECT_EQ(balances[0].soldCents, 40000);
  // 400 + 600 reach the price of 1000, so the purchase drops out of the balances. Leaving out s3
  // brings it back, which keeps it available while that invoice is issued again.
  receipts.push_back(sale("s3", "R3", {line("Rest", 900, "p", 600)}, 900));
  EXPECT_TRUE(margin_purchase_balances(receipts, std::nullopt, std::nullopt).empty());
  EXPECT_EQ(margin_purchase_balances(receipts, "s3", std::nullopt).size(), 1u);
}

// Each case changes a fresh copy of a qualifying purchase. VAT is judged after rounding to cents:
// 0.004 becomes 0 and passes, 0.005 becomes 1 and does not. For an asset its mere presence
// decides, even with default contents.
TEST_F(MarginScheme, which_purchases_qualify) {
  struct Case {
    std::string name;
    std::function<void(Receipt&)> change;
    bool qualifies;
  };
  const std::vector<Case> cases = {
      {"plain", [](Receipt&) {}, true},
      {"VAT below a cent", [](Receipt& r) { r.vatAmount = 0.004; }, true},
      {"VAT of a cent", [](Receipt& r) { r.vatAmount = 0.005; }, false},
      {"reverse charge", [](Receipt& r) { r.taxCase = "reverse-charge"; }, false},
      {"other category", [](Receipt& r) { r.category = "Software"; }, false},
      {"foreign currency", [](Receipt& r) { r.currency = "USD"; }, false},
      {"income", [](Receipt& r) { r.kind = "income"; }, false},
      {"nothing paid", [](Receipt& r) { r.grossAmount = 0; }, false},
      {"asset", [](Receipt& r) { r.asset = records::Asset{}; }, false},
  };
  for (const auto& c : cases) {
    Receipt r = purchase("p", 100);
    c.change(r);
    EXPECT_EQ(is_margin_purchase(r), c.qualifies) << c.name;
  }
}

// The documents inside the period share one date, so the invoice number decides the order: G-g,
// R1, R2.
TEST_F(MarginScheme, sale_rows_of_a_period) {
  const Receipt p = purchase("p", 500);
  const std::vector<Receipt> receipts = {
      p,
      sale("b", "R2", {line("Rad", 619, "p", 500, R"(,"salePrice":619)")}, 619),
      sale("a", "R1", {line("Lampe", 50, "none", 10)}, 50),
      credit_note("g", "R2", {line("Rad", 619, "p", 500, R"(,"salePrice":619)")}, -619),
      sale("late", "R9", {line("Uhr", 50, "p", 10)}, 50),
  };
  std::vector<Receipt> listed = receipts;
  // Index 4 is the sale "late", moved to the day after the period ends; it must be missing from
  // the three rows.
  listed[4].invoiceDate = "2026-04-01";
  const auto rows = margin_sale_rows(listed, "2026-03-01", "2026-03-31");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].invoiceNumber, "G-g");
  EXPECT_EQ(rows[1].invoiceNumber, "R1");
  // The purchase id "none" matches no receipt. The sale is still listed, with an empty purchase
  // text.
  EXPECT_EQ(rows[1].purchase, "");
  // A margin of 119.00 € holds 19.00 € VAT; a credit note's amounts are negative.
  EXPECT_EQ(rows[2], (MarginSaleRow{"2026-03-10", "R2", "Kunde", "Rad", "Privat Meier A-p 2026-01-05", 61900,
                                    50000, 10000, 1900}));
  EXPECT_EQ(rows[0].saleCents, -61900);
  EXPECT_EQ(rows[0].purchaseCents, -50000);
  EXPECT_EQ(rows[0].marginNetCents, -10000);
  EXPECT_EQ(rows[0].vatCents, -1900);
}

TEST_F(MarginScheme, a_sale_price_must_be_a_finite_number) {
  EXPECT_EQ(tax::finite_json_number(nullptr, "salePrice"), std::nullopt);
  const records::Value text = json(R"({"salePrice":"5"})");
  EXPECT_EQ(tax::finite_json_number(&text, "salePrice"), std::nullopt);
  const records::Value whole = json(R"({"salePrice":5})");
  EXPECT_EQ(tax::finite_json_number(&whole, "salePrice"), 5.0);
  // The billed amount of 5 meets the sale price of 5, and 4.99 falls short. A sale price stored as
  // text is no number, so such a line never counts as covering it.
  MarginLine covering{"Rad", 5, 1, "p", 100, whole};
  EXPECT_TRUE(covers_sale_price(covering));
  covering.netAmount = 4.99;
  EXPECT_FALSE(covers_sale_price(covering));
  EXPECT_FALSE(covers_sale_price({"Rad", 5, 1, "p", 100, text}));
}

class MarginIssuing : public MarginScheme, public testing_support::ReceiptWorkspace {
 protected:
  // Turns a filed fixture into a request for issuing: without a stored path and with the status
  // "Bereit", as the document is not filed yet.
  static std::string args(Receipt r) {
    r.originalPath.reset();
    r.status = "Bereit";
    return "{\"receipt\":" + records::write_json(r) + ",\"pdfBytes\":[37,80,68,70,45]}";
  }
  // The VAT parts of a sale whose whole margin is taxed at 19 %.
  static Receipt margin_sale(Receipt r, double margin) {
    // VAT is taken out of the margin, not added to it: a margin of 119 holds 119 * 19 / 119 = 19,
    // which leaves 619 - 19 = 600 net. The sign follows the gross, so credit notes get negative
    // VAT.
    r.vatRate.reset();
    r.vatAmount = (r.grossAmount < 0 ? -1 : 1) * margin * 19 / 119;
    r.netAmount = r.grossAmount - r.vatAmount;
    return r;
  }
};

TEST_F(MarginIssuing, a_credit_note_takes_back_no_more_margin_than_the_invoice_taxes) {
  {
    auto guard = connection_guard();
    ASSERT_TRUE(write_receipt_row(guard.connection(), purchase(database::new_uuid_v4(), 500), std::nullopt));
  }
  // The id is read back from the store, and the guard ends with the lambda, before the first
  // command runs.
  const std::string purchase_id = [&] {
    auto guard = connection_guard();
    return list_live_receipts(guard.connection()).value().at(0).id;
  }();
  const std::string bike = line("Rad", 619, purchase_id, 500, R"(,"salePrice":619)");
  auto issued = call("save_generated_invoice",
                     args(margin_sale(sale(database::new_uuid_v4(), "R1", {bike}, 619), 119)));
  ASSERT_TRUE(issued.ok()) << issued.text();
  // R1 has used the whole price of 500, so a second sale of the same purchase finds nothing left.
  EXPECT_EQ(call("save_generated_invoice",
                 args(sale(database::new_uuid_v4(), "R2", {line("Rad", 619, purchase_id, 500)}, 619)))
                .text(),
            i18n::translate("core-receipts.marginPurchaseOversold", {{"vendor", "Privat  Meier"},
                                                                     {"number", "A-" + purchase_id},
                                                                     {"left", "0,00 €"},
                                                                     {"stated", "500,00 €"}}));

  const std::string plain = R"({"description":"Porto","quantity":1,"unitPrice":10})";
  // R1 consists of margin lines alone, so a credit note with a plain line has no matching part of
  // the invoice to reduce.
  EXPECT_EQ(
      call("save_generated_invoice", args(credit_note(database::new_uuid_v4(), "R1", {plain}, -10))).text(),
      i18n::translate("core-receipts.marginCreditPlain", {{"number", "R1"}}));
  const auto part = [&](double amount) {
    return margin_sale(credit_note(database::new_uuid_v4(), "R1",
                                   {line("Rad", amount, purchase_id, 500, R"(,"salePrice":619)")}, -amount),
                       0);
  };
  auto first = call("save_generated_invoice", args(part(319)));
  ASSERT_TRUE(first.ok()) << first.text();
  // Both partial credits stay below the sale price, and together they are 419 of the 619 billed.
  // The second is refused all the same, since the first has left no margin to take back.
  EXPECT_EQ(call("save_generated_invoice", args(part(100))).text(),
            i18n::translate("core-receipts.marginCredited", {{"number", "R1"}, {"left", "0,00 €"}}));
}

}  // namespace
}  // namespace moraven::receipts
