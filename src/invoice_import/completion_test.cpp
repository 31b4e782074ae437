/*
 * Feeds hand-built invoice records to the completion step, and small XML documents to the currency
 * check. Each test starts from a consistent record and changes a few fields, so that one rule
 * decides the outcome. Tables of cases compare the outcome with a translated refusal, while single
 * tests look at the completed rate, splits and tax case. Completion stops at its first refusal, so
 * a case must pass the earlier checks to reach the one it is about.
 */
#include "invoice_import/completion.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "i18n/translate.hpp"
#include "invoice_import/e_invoice_xml.hpp"

namespace moraven::invoice_import {
namespace {

using records::VatSplit;

// A line given no rate is skipped when completion collects the line rates, so it can never cause a
// rate mismatch.
ImportedEInvoiceLine line(double net, std::optional<double> rate, std::string description = "Beratung") {
  return {.vat_rate = rate, .description = std::move(description), .quantity = 1, .net_amount = net};
}

// Fills every field, since a breakdown entry without its taxable amount, tax or category code
// yields no splits. A test that needs a gap resets the field afterwards.
TaxBreakdownEntry entry(std::string code, std::optional<double> rate, double taxable, double tax) {
  return {.rate = rate, .taxable_amount = taxable, .tax_amount = tax, .category_code = std::move(code)};
}

// A complete invoice of a German seller: net 100.00 at 19 %.
ImportedEInvoice base() {
  ImportedEInvoice e;
  e.net_amount = 100;
  e.vat_amount = 19;
  e.vat_rate = 19;
  e.gross_amount = 119;
  e.line_total = 100;
  e.lines = {line(100, 19)};
  // One category and one line rate keep completion on its single-rate path, where the breakdown is
  // not read.
  e.tax_categories = {{"S", 19}};
  e.tax_breakdown = {entry("S", 19, 100, 19)};
  e.seller_name = "Muster GmbH";
  e.seller_country = "DE";
  e.invoice_number = "R-1";
  e.invoice_date = "2024-03-05";
  e.currency = "EUR";
  e.source = "xrechnung";
  e.tax_case = "standard";
  return e;
}

// 100.00 at 19 % and 50.00 at 7 %.
ImportedEInvoice two_rates() {
  // The rate of 19 carried over from the base stays set here; completion has to drop it once
  // splits exist. The totals follow from the entries: 19 + 3.5 = 22.5 and 150 + 22.5 = 172.5.
  ImportedEInvoice e = base();
  e.net_amount = 150;
  e.vat_amount = 22.5;
  e.gross_amount = 172.5;
  e.line_total = 150;
  e.lines = {line(100, 19), line(50, 7, "Buch")};
  e.tax_categories = {{"S", 19}, {"S", 7}};
  e.tax_breakdown = {entry("S", 19, 100, 19), entry("S", 7, 50, 3.5)};
  return e;
}

// A seller without VAT: one category, no VAT stated.
ImportedEInvoice without_vat(std::string code, std::string tax_case, std::string country) {
  // The stated rate and the line rate are both set to 0, because completion refuses the record
  // when they differ by more than 0.0001.
  ImportedEInvoice e = base();
  e.vat_amount = 0;
  e.gross_amount = 100;
  e.vat_rate = 0;
  e.lines = {line(100, 0)};
  e.tax_categories = {{code, 0}};
  e.tax_breakdown = {entry(code, 0, 100, 0)};
  e.tax_case = std::move(tax_case);
  e.seller_country = std::move(country);
  return e;
}

// The invoice is held as a function, so each case builds its own record when it runs and no change
// leaks into the next case.
struct Case {
  std::string name;
  std::function<ImportedEInvoice()> invoice;
  std::string key;  // empty: completes
};

// Success becomes an empty string, so one comparison covers both outcomes and a failure prints the
// unexpected message. Comparing the whole translated text also catches a refusal for the wrong
// reason.
void expect_outcomes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Result<ImportedEInvoice> completed = complete_e_invoice(c.invoice());
    EXPECT_EQ(completed ? std::string() : completed.error(), c.key.empty() ? "" : i18n::translate(c.key))
        << c.name;
  }
}

// Both arguments are copied into the returned function, so it can be called after this one has
// returned. The base must be a plain function, which rules out lambdas that capture.
template <class F>
std::function<ImportedEInvoice()> changed(ImportedEInvoice (*make)(), F change) {
  return [make, change] {
    ImportedEInvoice e = make();
    change(e);
    return e;
  };
}

// The gross amount may be off by 0.011: 119.01 against 100 + 19 passes, 119.02 does not. The blank
// description sits on a line of amount 0, so the sums still hold and only the text can be the
// reason.
TEST(EInvoiceCompletion, core_fields_lines_and_totals) {
  expect_outcomes({
      {"complete", base, ""},
      {"no seller", changed(base, [](auto& e) { e.seller_name.reset(); }),
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {"no number", changed(base, [](auto& e) { e.invoice_number.reset(); }),
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {"no date", changed(base, [](auto& e) { e.invoice_date.reset(); }),
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {"no currency", changed(base, [](auto& e) { e.currency.reset(); }),
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {"currency in lower case", changed(base, [](auto& e) { e.currency = "eur"; }),
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {"no net", changed(base, [](auto& e) { e.net_amount.reset(); }),
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {"no VAT", changed(base, [](auto& e) { e.vat_amount.reset(); }),
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {"no gross", changed(base, [](auto& e) { e.gross_amount.reset(); }),
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {"no lines", changed(base, [](auto& e) { e.lines.clear(); }), "core-receipts.eInvoiceWithoutLines"},
      {"a blank description", changed(base, [](auto& e) { e.lines.push_back(line(0, 19, " \t\u00A0")); }),
       "core-receipts.eInvoiceLineInvalid"},
      {"gross off by 0.01", changed(base, [](auto& e) { e.gross_amount = 119.01; }), ""},
      {"gross off by 0.02", changed(base, [](auto& e) { e.gross_amount = 119.02; }),
       "core-receipts.eInvoiceAmountsInconsistent"},
      {"lines 0.02 above their total",
       changed(base,
               [](auto& e) {
                 // The sum is 100.02 against a total of 100, exactly at the tolerance of 0.02.
                 // Binary rounding can put the difference a hair above it, which the slack in the
                 // comparison absorbs.
                 e.lines = {line(50.01, 19), line(50.01, 19)};
               }),
       ""},
      {"lines 0.03 above their total",
       changed(base,
               [](auto& e) {
                 // The sum is 100.03, a cent beyond the tolerance.
                 e.lines = {line(50.01, 19), line(50.02, 19)};
               }),
       "core-receipts.lineTotalMismatch"},
      {"no line total", changed(base, [](auto& e) { e.line_total.reset(); }),
       "core-receipts.eInvoiceWithoutLineTotal"},
  });
}

// The invoice rate is tested for its range first and only then against the line rate. That is why
// 100.5 and -1 report an invalid rate although they also differ from the line's 19.
TEST(EInvoiceCompletion, a_single_rate) {
  expect_outcomes({
      {"line rate within 0.0001", changed(base, [](auto& e) { e.vat_rate = 19.00005; }), ""},
      {"line rate off by 0.001", changed(base, [](auto& e) { e.vat_rate = 19.001; }),
       "core-receipts.lineRateMismatch"},
      {"rate 100 is valid",
       changed(base,
               [](auto& e) {
                 // The tax is still 19 on 100.00: completion does not recompute tax from the rate,
                 // so only the range counts here. The line has no rate, as 19 would be a mismatch.
                 e.vat_rate = 100;
                 e.lines = {line(100, std::nullopt)};
               }),
       ""},
      {"rate above 100", changed(base, [](auto& e) { e.vat_rate = 100.5; }),
       "core-receipts.eInvoiceRateInvalid"},
      {"rate below 0", changed(base, [](auto& e) { e.vat_rate = -1; }), "core-receipts.eInvoiceRateInvalid"},
      {"rate not a number", changed(base, [](auto& e) { e.vat_rate = std::nan(""); }),
       "core-receipts.eInvoiceRateInvalid"},
      {"only a line rate above 100",
       changed(base,
               [](auto& e) {
                 // With no invoice rate the line's 119 is taken over, and then fails the range
                 // test.
                 e.vat_rate.reset();
                 e.lines = {line(100, 119)};
               }),
       "core-receipts.eInvoiceRateInvalid"},
  });
  ImportedEInvoice from_lines = base();
  from_lines.vat_rate.reset();
  Result<ImportedEInvoice> completed = complete_e_invoice(from_lines);
  ASSERT_TRUE(completed) << completed.error();
  EXPECT_EQ(completed->vat_rate, 19);
  EXPECT_EQ(completed->vat_splits, std::nullopt);
}

TEST(EInvoiceCompletion, several_rates_become_splits) {
  Result<ImportedEInvoice> completed = complete_e_invoice(two_rates());
  ASSERT_TRUE(completed) << completed.error();
  EXPECT_EQ(completed->vat_splits, (std::vector<VatSplit>{{.rate = 19, .netAmount = 100, .vatAmount = 19},
                                                          {.rate = 7, .netAmount = 50, .vatAmount = 3.5}}));
  EXPECT_EQ(completed->vat_rate, std::nullopt);
  EXPECT_EQ(completed->tax_case, "standard");

  // Exempt and zero-rated parts next to 19 % make one split at 0 %.
  ImportedEInvoice mixed_zero = base();
  // The VAT of 19 from the base still holds, since the added 30.00 bears no tax: 130 + 19 = 149.
  mixed_zero.net_amount = 130;
  mixed_zero.gross_amount = 149;
  mixed_zero.line_total = 130;
  mixed_zero.lines = {line(100, 19), line(20, 0, "Porto"), line(10, 0, "Pfand")};
  mixed_zero.tax_categories = {{"S", 19}, {"E", 0}, {"Z", 0}};
  // Splits keep the order in which their rates first appear in the breakdown. The exempt entry
  // comes first, so the 0 % split leads and the later zero-rated 10 is added to its 20.
  mixed_zero.tax_breakdown = {entry("E", 0, 20, 0), entry("S", 19, 100, 19), entry("Z", 0, 10, 0)};
  completed = complete_e_invoice(mixed_zero);
  ASSERT_TRUE(completed) << completed.error();
  EXPECT_EQ(completed->vat_splits, (std::vector<VatSplit>{{.rate = 0, .netAmount = 30, .vatAmount = 0},
                                                          {.rate = 19, .netAmount = 100, .vatAmount = 19}}));
}

// Where the splits miss the totals, the nets make 140 against 150. That gap of 1000 cents is far
// above the one cent per split that may be evened out, so the splits stay as they are and are
// refused.
TEST(EInvoiceCompletion, several_rates_that_cannot_be_split) {
  const auto mixed = [](auto change) { return changed(two_rates, change); };
  expect_outcomes({
      {"reverse charge next to the standard rate", mixed([](auto& e) {
         // The category alone decides: AE is neither S nor one of the codes without tax, so the
         // refusal comes before the breakdown is read.
         e.lines[1].vat_rate = 0;
         e.tax_categories[1] = {"AE", 0};
         e.tax_breakdown[1] = entry("AE", 0, 50, 0);
       }),
       "core-receipts.eInvoiceMixedCategories"},
      {"a lower-case category", mixed([](auto& e) { e.tax_categories[1].category_code = "s"; }),
       "core-receipts.eInvoiceMixedCategories"},
      {"the same rate twice in the breakdown", mixed([](auto& e) {
         // The two entries at 19 % add up to the right 100 and 19, yet are refused: only entries
         // at rate 0 may be merged.
         e.tax_breakdown = {entry("S", 19, 60, 11.4), entry("S", 19, 40, 7.6), entry("S", 7, 50, 3.5)};
       }),
       "core-receipts.eInvoiceSplitsIncomplete"},
      {"tax stated on an exempt part", mixed([](auto& e) {
         // The totals still agree, so the tax on a category without tax is the only reason to
         // refuse.
         e.lines[1].vat_rate = 0;
         e.tax_categories[1] = {"E", 0};
         e.tax_breakdown[1] = entry("E", 0, 50, 3.5);
       }),
       "core-receipts.eInvoiceSplitsIncomplete"},
      {"a breakdown entry without its tax", mixed([](auto& e) { e.tax_breakdown[1].tax_amount.reset(); }),
       "core-receipts.eInvoiceSplitsIncomplete"},
      {"a line rate the breakdown lacks", mixed([](auto& e) { e.lines[1].vat_rate = 7.5; }),
       "core-receipts.eInvoiceSplitsIncomplete"},
      {"a category the breakdown lacks", mixed([](auto& e) {
         // No entry states 16 %, not even an empty one, which would have been enough to cover the
         // category.
         e.tax_categories.push_back({"S", 16});
       }),
       "core-receipts.eInvoiceSplitsIncomplete"},
      {"splits that do not add up to the totals",
       mixed([](auto& e) { e.tax_breakdown[1] = entry("S", 7, 40, 2.8); }),
       "core-receipts.eInvoiceSplitsIncomplete"},
  });
  // With one rate throughout, the duplicate breakdown is never looked at.
  ImportedEInvoice single = base();
  single.tax_breakdown = {entry("S", 19, 60, 11.4), entry("S", 19, 40, 7.6)};
  EXPECT_TRUE(complete_e_invoice(single));
}

TEST(EInvoiceCompletion, tax_cases_without_vat) {
  expect_outcomes({
      {"exempt German seller", [] { return without_vat("E", "tax-exempt", "DE"); }, ""},
      {"exempt Austrian seller without VAT", [] { return without_vat("E", "tax-exempt", "AT"); }, ""},
      {"exempt Austrian seller with VAT",
       changed(
           +[] { return without_vat("E", "tax-exempt", "AT"); },
           [](auto& e) {
             // The tax case of a seller outside Germany turns to unassigned before the VAT is
             // tested, hence this key and not the mismatch one.
             e.vat_amount = 5;
             e.gross_amount = 105;
           }),
       "core-receipts.eInvoiceUnmappedCategory"},
      {"small business with VAT",
       changed(
           +[] { return without_vat("E", "small-business", "DE"); },
           [](auto& e) {
             e.vat_amount = 1;
             e.gross_amount = 101;
           }),
       "core-receipts.taxCaseVatMismatch"},
      {"reverse charge with VAT",
       changed(
           +[] { return without_vat("AE", "reverse-charge", "AT"); },
           [](auto& e) {
             e.vat_amount = 19;
             e.gross_amount = 119;
           }),
       "core-receipts.taxCaseVatMismatch"},
      {"a VAT of one cent counts as none",
       changed(
           +[] { return without_vat("E", "tax-exempt", "DE"); },
           [](auto& e) {
             // One cent lies within the zero-VAT tolerance of 0.011, and the gross moves along to
             // keep the totals consistent.
             e.vat_amount = 0.01;
             e.gross_amount = 100.01;
           }),
       ""},
  });
  Result<ImportedEInvoice> austrian = complete_e_invoice(without_vat("E", "tax-exempt", "AT"));
  ASSERT_TRUE(austrian);
  EXPECT_EQ(austrian->tax_case, "unassigned");
  // The VAT id tells where a seller without country sits.
  ImportedEInvoice by_vat_id = without_vat("E", "small-business", "");
  by_vat_id.seller_country.reset();
  by_vat_id.seller_vat_id = "DE123456789";
  EXPECT_EQ(complete_e_invoice(by_vat_id)->tax_case, "small-business");
}

TEST(EInvoiceCompletion, vat_in_eur_of_zero) {
  const auto usd = [](double eur_vat) {
    // Categories and breakdown still say 19 %, which does not matter: with one category and one
    // line rate, neither is compared with the rate of 10.
    ImportedEInvoice e = base();
    e.currency = "USD";
    e.vat_amount = 10;
    e.gross_amount = 110;
    e.vat_rate = 10;
    e.lines = {line(100, 10)};
    e.vat_amount_eur = eur_vat;
    return e;
  };
  // 0.004 rounds to 0 cents while the invoice states a VAT of 10, so it is refused; 0.005 rounds
  // up to one cent and passes.
  EXPECT_EQ(complete_e_invoice(usd(0.004)).error(), i18n::translate("core-receipts.eInvoiceZeroEurVat"));
  EXPECT_TRUE(complete_e_invoice(usd(0.005)));
}

TEST(EInvoiceCompletion, amounts_in_the_tax_currency_only_as_vat_totals) {
  // The document currency is fixed to USD, so any EUR amount needs the tax currency exception to
  // pass.
  const auto check = [](std::string_view body, std::optional<std::string> tax_currency) {
    auto document = read_e_invoice_xml("<Invoice>" + std::string(body) + "</Invoice>");
    EXPECT_TRUE(document);
    return check_amount_currencies(document->root, std::string("USD"), tax_currency).has_value();
  };
  const std::string vat_total = "<TaxTotal><TaxAmount currencyID=\"EUR\">9</TaxAmount></TaxTotal>";
  EXPECT_TRUE(check(vat_total, "EUR"));
  EXPECT_TRUE(check("<TaxTotalAmount currencyID=\"eur\">9</TaxTotalAmount>", "EUR"));
  EXPECT_FALSE(check(vat_total, std::nullopt));
  // The parent decides: the same element under a subtotal is not a VAT total.
  EXPECT_FALSE(check(
      "<TaxTotal><TaxSubtotal><TaxAmount currencyID=\"EUR\">9</TaxAmount></TaxSubtotal></TaxTotal>", "EUR"));
  EXPECT_FALSE(check("<PayableAmount currencyID=\"EUR\">9</PayableAmount>", "EUR"));
  // Only "...Amount" elements with a currencyID are tested.
  EXPECT_TRUE(check(
      "<Price currencyID=\"EUR\">9</Price><LineAmount>9</LineAmount><Amount currencyID=\"usd\">1</Amount>",
      std::nullopt));

  // Without a document currency there is nothing to compare with, so the check passes; completion
  // refuses such an invoice later.
  auto document = read_e_invoice_xml("<Invoice><Amount currencyID=\"EUR\">1</Amount></Invoice>");
  ASSERT_TRUE(document);
  EXPECT_TRUE(check_amount_currencies(document->root, std::nullopt, std::nullopt));
  EXPECT_EQ(check_amount_currencies(document->root, std::string("CHF"), std::nullopt).error(),
            i18n::translate("core-receipts.amountCurrencyMismatch"));
}

}  // namespace
}  // namespace moraven::invoice_import
