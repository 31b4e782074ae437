/*
 * Checks the reading of CII invoices by changing one sample document with text replacements and
 * comparing what comes out. Some tests go through parse_e_invoice, which also judges the profile
 * and the currency and completes the fields; the fallback cases call the reader directly, so that
 * they see its own result. Refusals are compared with the translated message of their key. The
 * expected invoice is written once and reused, negated, for the credit note.
 */
#include <gtest/gtest.h>

#include <functional>

#include "i18n/translate.hpp"
#include "invoice_import/e_invoice.hpp"
#include "invoice_import/e_invoice_xml.hpp"
#include "invoice_import/syntax_readers.hpp"
#include "invoice_import/test_e_invoices.hpp"

namespace moraven::invoice_import {
namespace {

using testing_support::describe;
using testing_support::kCiiInvoice;
using testing_support::replaced;
using testing_support::Replacements;

ImportedEInvoice expected_cii_invoice() {
  ImportedEInvoice e;
  e.net_amount = 150;
  e.vat_amount = 22.5;
  e.gross_amount = 172.5;
  e.payable_amount = 172.5;
  e.line_total = 150;
  e.lines = {{.vat_rate = 19,
              .description = "Druckerpapier",
              .line_id = "1",
              .unit_code = "C62",
              .quantity = 5,
              .net_amount = 100},
             {.vat_rate = 7,
              .description = "Fachbuch Steuerrecht",
              .line_id = "2",
              .unit_code = "H87",
              .quantity = 1.5,
              .net_amount = 50}};
  e.tax_categories = {{"S", 19}, {"S", 7}};
  e.tax_breakdown = {{.rate = 19, .taxable_amount = 100, .tax_amount = 19, .category_code = "S"},
                     {.rate = 7, .taxable_amount = 50, .tax_amount = 3.5, .category_code = "S"}};
  e.vat_splits = std::vector<records::VatSplit>{{.rate = 19, .netAmount = 100, .vatAmount = 19},
                                                {.rate = 7, .netAmount = 50, .vatAmount = 3.5}};
  e.seller_name = "Papier & Co KG";
  e.seller_vat_id = "DE136695976";
  e.seller_country = "DE";
  e.seller_tax_number = "201/113/40209";
  e.buyer_name = "Weber Design";
  e.invoice_number = "2024-0815";
  e.invoice_date = "2024-02-29";
  e.due_date = "2024-03-15";
  e.service_date = "2024-02-26";
  e.currency = "EUR";
  e.type_code = "380";
  e.source = "xrechnung";
  e.tax_case = "standard";
  return e;
}

// The reader alone, before the currency test and the completion.
ImportedEInvoice read_fields(const Replacements& change) {
  auto document = read_e_invoice_xml(replaced(kCiiInvoice, change));
  EXPECT_TRUE(document) << document.error();
  // The failure is already recorded; returning here keeps the missing document from being
  // dereferenced.
  if (!document) return {};
  auto reading = read_cii_invoice(document->root, kSourceXrechnung);
  EXPECT_TRUE(reading) << reading.error();
  return reading ? reading->invoice : ImportedEInvoice{};
}

std::string message_of(const Replacements& change) {
  return testing_support::outcome_of(replaced(kCiiInvoice, change));
}

// Pieces of the sample that the cases swap out. They have to match the text of kCiiInvoice
// exactly, so a change to the sample's formatting must be repeated here.
const std::string kVatTotal = "<ram:TaxTotalAmount currencyID=\"EUR\">22.50</ram:TaxTotalAmount>";
const std::string kProfile = "<ram:ID>urn:cen.eu:en16931:2017</ram:ID>";

TEST(CiiInvoiceReading, an_invoice_with_two_rates_gives_every_field_and_its_splits) {
  Result<ImportedEInvoice> read = parse_e_invoice(kCiiInvoice, kSourceXrechnung);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(describe(*read), describe(expected_cii_invoice()));
  EXPECT_EQ(read->vat_splits, expected_cii_invoice().vat_splits);
}

// Each case passes the same source label, yet a ZUGFeRD or Factur-X profile comes back as
// "zugferd", so the profile overrides the label handed in. A blank profile is refused with the
// same message as an unknown one.
TEST(CiiInvoiceReading, the_profile_decides_acceptance_and_the_source_label) {
  const struct {
    std::string profile;
    std::string source;  // empty: refused
  } cases[] = {
      {"<ram:ID>urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended</ram:ID>", "zugferd"},
      {"<ram:ID>urn:ZUGFeRD.de:2p1:basic</ram:ID>", "zugferd"},
      {"<ram:ID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:XRechnung_3.0</ram:ID>", "xrechnung"},
      {"<ram:ID>urn:example:profile</ram:ID>", ""},
      {"<ram:ID> </ram:ID>", ""},
  };
  for (const auto& c : cases) {
    Result<ImportedEInvoice> read =
        parse_e_invoice(replaced(kCiiInvoice, {{kProfile, c.profile}}), kSourceXrechnung);
    // If a profile is accepted by mistake, the word "read" takes the place of the error text, so
    // the comparison fails and error() is not called on a success.
    if (c.source.empty())
      EXPECT_EQ(read ? "read" : read.error(), i18n::translate("core-receipts.ciiProfileMissing"))
          << c.profile;
    else
      EXPECT_EQ(read ? read->source : read.error(), c.source) << c.profile;
  }
}

// The type code is the one thing changed in the document. Its amounts stay written as positive
// numbers, so the minus must come from the reading: 150 net is expected as -150.
TEST(CiiInvoiceReading, a_credit_note_type_code_turns_the_amounts_negative) {
  Result<ImportedEInvoice> read = parse_e_invoice(
      replaced(kCiiInvoice, {{"<ram:TypeCode>380</ram:TypeCode>", "<ram:TypeCode>381</ram:TypeCode>"}}),
      kSourceXrechnung);
  ASSERT_TRUE(read) << read.error();
  ImportedEInvoice expected = testing_support::negated(expected_cii_invoice());
  // The negated copy still holds "380" from the sample and has to be given the new code.
  expected.type_code = "381";
  EXPECT_EQ(describe(*read), describe(expected));
  EXPECT_EQ(read->vat_splits, expected.vat_splits);
}

// Each case removes or alters the place a field is normally read from and checks where the value
// comes from then. As read_fields stops before the completion, a value seen here was found by the
// reader itself and not derived afterwards. The line total is changed to 150.01 in one case so
// that it can be told apart from the usual 150.
TEST(CiiInvoiceReading, fields_taken_from_their_second_places) {
  const struct {
    std::string name;
    Replacements change;
    std::function<void(const ImportedEInvoice&)> check;
  } cases[] = {
      {"VAT as the sum of the breakdown",
       {{kVatTotal, ""}},
       [](const auto& e) { EXPECT_EQ(e.vat_amount, 22.5); }},
      {"VAT total in another currency does not count",
       {{kVatTotal, "<ram:TaxTotalAmount currencyID=\"CHF\">9.99</ram:TaxTotalAmount>"}},
       [](const auto& e) { EXPECT_EQ(e.vat_amount, 22.5); }},
      {"no VAT when a breakdown entry has no tax amount",
       {{kVatTotal, ""}, {"<ram:CalculatedAmount>3.50</ram:CalculatedAmount>", ""}},
       [](const auto& e) { EXPECT_EQ(e.vat_amount, std::nullopt); }},
      {"net from the line total",
       {{"<ram:TaxBasisTotalAmount>150.00</ram:TaxBasisTotalAmount>", ""},
        {"<ram:LineTotalAmount>150.00</ram:LineTotalAmount>",
         "<ram:LineTotalAmount>150.01</ram:LineTotalAmount>"}},
       [](const auto& e) { EXPECT_EQ(e.net_amount, 150.01); }},
      {"gross from net and VAT",
       {{"<ram:GrandTotalAmount>172.50</ram:GrandTotalAmount>", ""},
        {"<ram:DuePayableAmount>172.50</ram:DuePayableAmount>", ""}},
       [](const auto& e) { EXPECT_EQ(e.gross_amount, 172.5); }},
      {"gross from the payable amount",
       {{"<ram:GrandTotalAmount>172.50</ram:GrandTotalAmount>", ""},
        {"<ram:DuePayableAmount>172.50</ram:DuePayableAmount>",
         "<ram:TotalPrepaidAmount>50</ram:TotalPrepaidAmount><ram:DuePayableAmount>122.50</"
         "ram:DuePayableAmount>"}},
       [](const auto& e) {
         // The payable amount is 172.50 less the 50 already paid, and it is taken as the gross
         // amount unchanged.
         EXPECT_EQ(e.gross_amount, 122.5);
         EXPECT_EQ(e.prepaid_amount, 50);
       }},
      {"lower-case scheme ids name no registration",
       {{"schemeID=\"FC\"", "schemeID=\"fc\""}, {"schemeID=\"VA\"", "schemeID=\"va\""}},
       [](const auto& e) {
         // The ids are still in the document, but "va" and "fc" do not equal the schemes asked
         // for.
         EXPECT_EQ(e.seller_vat_id, std::nullopt);
         EXPECT_EQ(e.seller_tax_number, std::nullopt);
       }},
      {"a registration is judged by its first ID",
       {{"<ram:ID schemeID=\"VA\">DE136695976</ram:ID>",
         "<ram:ID schemeID=\"XX\">1</ram:ID><ram:ID schemeID=\"VA\">DE136695976</ram:ID>"}},
       [](const auto& e) { EXPECT_EQ(e.seller_vat_id, std::nullopt); }},
      {"billing period, reference, tax representative, buyer VAT id",
       {{"<ram:SpecifiedTradePaymentTerms>",
         "<ram:BillingSpecifiedPeriod><ram:StartDateTime><udt:DateTimeString "
         "format=\"102\">20240201</udt:DateTimeString>"
         "</ram:StartDateTime><ram:EndDateTime><udt:DateTimeString "
         "format=\"102\">20240229</udt:DateTimeString>"
         "</ram:EndDateTime></ram:BillingSpecifiedPeriod>"
         "<ram:InvoiceReferencedDocument><ram:IssuerAssignedID>2024-0700</ram:IssuerAssignedID></"
         "ram:InvoiceReferencedDocument>"
         "<ram:SpecifiedTradePaymentTerms>"},
        {"<ram:BuyerTradeParty><ram:Name>Weber Design</ram:Name>",
         "<ram:BuyerTradeParty><ram:Name>Weber Design</ram:Name><ram:SpecifiedTaxRegistration>"
         "<ram:ID schemeID=\"VA\">DE111111111</ram:ID></ram:SpecifiedTaxRegistration>"},
        {"</ram:ApplicableHeaderTradeAgreement>",
         "<ram:SellerTaxRepresentativeTradeParty><ram:Name>Vertreter</ram:Name><ram:SpecifiedTaxRegistration>"
         "<ram:ID schemeID=\"VA\">DE222222222</ram:ID></ram:SpecifiedTaxRegistration>"
         "</ram:SellerTaxRepresentativeTradeParty></ram:ApplicableHeaderTradeAgreement>"}},
       [](const auto& e) {
         // The delivery date of the sample is still there, so this also shows that the start of
         // the billing period wins over it.
         EXPECT_EQ(e.service_date, "2024-02-01");
         EXPECT_EQ(e.service_end_date, "2024-02-29");
         EXPECT_EQ(e.referenced_invoice_number, "2024-0700");
         // The buyer and the tax representative get different numbers, so a lookup in the wrong
         // party would show.
         EXPECT_EQ(e.buyer_vat_id, "DE111111111");
         EXPECT_EQ(e.tax_representative_vat_id, "DE222222222");
       }},
      {"the first tax category gives rate and tax case; allowances add categories",
       {{"<ram:SpecifiedTradePaymentTerms>",
         "<ram:SpecifiedTradeAllowanceCharge><ram:CategoryTradeTax><ram:CategoryCode>AE</ram:CategoryCode>"
         "</ram:CategoryTradeTax></ram:SpecifiedTradeAllowanceCharge><ram:SpecifiedTradePaymentTerms>"}},
       [](const auto& e) {
         // The added "AE" category does not displace the first header tax, which still decides the
         // rate and the tax case.
         EXPECT_EQ(e.vat_rate, 19);
         EXPECT_EQ(e.tax_case, "standard");
         // Must be an ASSERT, as the next line reads the third element.
         ASSERT_EQ(e.tax_categories.size(), 3u);
         // The inner parentheses keep the macro from splitting its arguments at the comma inside
         // the braces. The allowance states no rate, so the entry has none.
         EXPECT_EQ(e.tax_categories[2], (TaxCategoryEntry{"AE", std::nullopt}));
       }},
      {"an empty unit code is none",
       {{"unitCode=\"C62\"", "unitCode=\"\""}},
       [](const auto& e) { EXPECT_EQ(e.lines.at(0).unit_code, std::nullopt); }},
      {"without the header settlement",
       {{"<ram:ApplicableHeaderTradeSettlement>", "<ram:Other>"},
        {"</ram:ApplicableHeaderTradeSettlement>", "</ram:Other>"}},
       [](const auto& e) {
         // Renaming both the opening and the closing tag keeps the XML well formed while the
         // reader finds no settlement. The amounts must then be empty and not 0.
         EXPECT_EQ(e.currency, std::nullopt);
         EXPECT_EQ(e.net_amount, std::nullopt);
         EXPECT_EQ(e.vat_amount, std::nullopt);
         EXPECT_EQ(e.gross_amount, std::nullopt);
         EXPECT_TRUE(e.tax_categories.empty());
         EXPECT_TRUE(e.tax_breakdown.empty());
       }},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since the checks share the same loop. An ASSERT inside
    // a check leaves that lambda only, and the remaining cases still run.
    SCOPED_TRACE(c.name);
    c.check(read_fields(c.change));
  }
}

// The refusals come from different stages: the namespace is judged before the reader runs, the
// line and double EUR errors end the reader, and the currency mismatch and missing core fields are
// found after it. Two EUR totals are refused although both say 20.10, and "1.234,56" is refused
// rather than read as some other number.
TEST(CiiInvoiceReading, what_ends_the_reading) {
  // Replaces the invoice currency and adds EUR as the tax currency next to it, which makes an EUR
  // total in the same document meaningful.
  const std::string usd =
      "<ram:InvoiceCurrencyCode>USD</ram:InvoiceCurrencyCode><ram:TaxCurrencyCode>EUR</ram:TaxCurrencyCode>";
  const std::vector<std::pair<Replacements, std::string>> cases = {
      {{{"<ram:BilledQuantity unitCode=\"C62\">5</ram:BilledQuantity>", ""}},
       "core-receipts.lineQuantityInvalid"},
      {{{"<ram:LineTotalAmount>50.00</ram:LineTotalAmount>",
         "<ram:LineTotalAmount>1.234,56</ram:LineTotalAmount>"}},
       "core-receipts.lineNetInvalid"},
      {{{"<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>", usd},
        {kVatTotal,
         "<ram:TaxTotalAmount>22.50</ram:TaxTotalAmount><ram:TaxTotalAmount "
         "currencyID=\"EUR\">20.10</ram:TaxTotalAmount>"
         "<ram:TaxTotalAmount currencyID=\"EUR\">20.10</ram:TaxTotalAmount>"}},
       "core-receipts.eurVatTwice"},
      {{{"<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>",
         "<ram:InvoiceCurrencyCode>USD</ram:InvoiceCurrencyCode>"}},
       "core-receipts.amountCurrencyMismatch"},
      {{{"<ram:ApplicableHeaderTradeSettlement>", "<ram:Other>"},
        {"</ram:ApplicableHeaderTradeSettlement>", "</ram:Other>"}},
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {{{"xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"",
         "xmlns:rsm=\"urn:example\""}},
       "core-receipts.xmlUnsupported"},
  };
  // The key is printed on failure, because the translated text alone does not show which case it
  // was.
  for (const auto& [change, key] : cases) EXPECT_EQ(message_of(change), i18n::translate(key)) << key;

  // A USD invoice with its VAT in EUR stated once reads.
  Result<ImportedEInvoice> usd_invoice = parse_e_invoice(
      replaced(kCiiInvoice, {{"<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>", usd},
                             {kVatTotal,
                              "<ram:TaxTotalAmount>22.50</ram:TaxTotalAmount>"
                              "<ram:TaxTotalAmount currencyID=\"eur\">20.10</ram:TaxTotalAmount>"}}),
      kSourceXrechnung);
  ASSERT_TRUE(usd_invoice) << usd_invoice.error();
  // The total without a currencyID counts as being in the invoice currency, here USD.
  EXPECT_EQ(usd_invoice->vat_amount, 22.5);
  // The total is marked "eur" in lower case and still matches the tax currency EUR.
  EXPECT_EQ(usd_invoice->vat_amount_eur, 20.1);
}

}  // namespace
}  // namespace moraven::invoice_import
