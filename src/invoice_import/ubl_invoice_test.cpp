/*
 * Checks the reading of UBL invoices through parse_e_invoice, from text to finished record. The
 * unchanged fixture is compared with a record written out by hand; the other tests edit the
 * fixture and look either at the fields concerned or at the message of the refusal. Full
 * comparisons go through describe, so a failure shows the differing lines of text. The credit-note
 * test reuses the hand-written record with its signs turned, so a change to the fixture has to be
 * followed in expected_ubl_invoice.
 */
#include <gtest/gtest.h>

#include <functional>

#include "i18n/translate.hpp"
#include "invoice_import/e_invoice.hpp"
#include "invoice_import/test_e_invoices.hpp"

namespace moraven::invoice_import {
namespace {

using testing_support::describe;
using testing_support::kUblInvoice;
using testing_support::replaced;
using testing_support::replaced_everywhere;

ImportedEInvoice expected_ubl_invoice() {
  // Fields not set below are expected to stay at their defaults. Among them is the VAT in EUR,
  // since an invoice in EUR needs no second amount.
  ImportedEInvoice e;
  e.net_amount = 200;
  e.vat_amount = 38;
  e.vat_rate = 19;
  e.gross_amount = 238;
  e.prepaid_amount = 38;
  e.payable_amount = 200;
  e.line_total = 210;
  // The first line has both a name and a description, and the name is expected to win. The nets of
  // 150 and 60 add up to the line total of 210, before the allowance of 10 leads to the net of
  // 200.
  e.lines = {{.vat_rate = 19,
              .description = "Beratung",
              .line_id = "1",
              .unit_code = "HUR",
              .quantity = 10,
              .net_amount = 150},
             {.vat_rate = 19,
              .description = "Lizenz",
              .line_id = "2",
              .unit_code = "C62",
              .quantity = 2,
              .net_amount = 60}};
  // One entry comes from the VAT subtotal and one from the allowance; the lines' own categories
  // are not counted.
  e.tax_categories = {{"S", 19}, {"S", 19}};
  e.tax_breakdown = {{.rate = 19, .taxable_amount = 200, .tax_amount = 38, .category_code = "S"}};
  // The registered name, although the fixture states the trading name "Muster Shop" first.
  e.seller_name = "Muster GmbH";
  e.seller_vat_id = "DE123456789";
  e.seller_country = "DE";
  e.invoice_number = "R-2024-17";
  e.invoice_date = "2024-03-05";
  e.due_date = "2024-03-19";
  // The fixture has no delivery date, so start and end of the invoice period are the service
  // dates.
  e.service_date = "2024-02-01";
  e.service_end_date = "2024-02-29";
  e.currency = "EUR";
  e.type_code = "380";
  e.referenced_invoice_number = "R-2024-03";
  e.seller_tax_number = "214/5678/0123";
  e.buyer_name = "Kunde AG";
  e.buyer_vat_id = "DE987654321";
  e.source = "xrechnung";
  e.tax_case = "standard";
  return e;
}

ImportedEInvoice read_ok(const std::string& xml, std::string_view source = kSourceXrechnung) {
  Result<ImportedEInvoice> read = parse_e_invoice(xml, source);
  // The error text is only evaluated when the check fails, so error() is not called on a good
  // result.
  EXPECT_TRUE(read) << read.error();
  // After a failure an empty record is returned, and the caller's comparisons go on without
  // touching a missing value.
  return read ? *read : ImportedEInvoice{};
}

using testing_support::outcome_of;

// A foreign-currency invoice whose tax currency is EUR: the USD total with
// its breakdown, then the EUR total alone.
std::string usd_invoice(std::string_view extra_eur_totals = "") {
  // All currencyID attributes turn to USD first and the EUR total is inserted afterwards; the
  // other way round, the 35.15 would become USD as well. The currency code element has no such
  // attribute and is changed by its own pair. `extra_eur_totals` goes right behind the first EUR
  // total.
  return replaced(replaced_everywhere(kUblInvoice, "currencyID=\"EUR\"", "currencyID=\"USD\""),
                  {{"<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>",
                    "<cbc:DocumentCurrencyCode>USD</cbc:DocumentCurrencyCode><cbc:TaxCurrencyCode>EUR</"
                    "cbc:TaxCurrencyCode>"},
                   {"<cac:LegalMonetaryTotal>",
                    "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">35.15</cbc:TaxAmount></cac:TaxTotal>" +
                        std::string(extra_eur_totals) + "<cac:LegalMonetaryTotal>"}});
}

TEST(UblInvoiceReading, an_xrechnung_invoice_gives_every_field) {
  // Exercises the usual path, with every amount, party and date taken from its first place.
  EXPECT_EQ(describe(read_ok(kUblInvoice)), describe(expected_ubl_invoice()));
  // A UBL invoice keeps the caller's label.
  EXPECT_EQ(read_ok(kUblInvoice, kSourceZugferd).source, "zugferd");
}

TEST(UblInvoiceReading, prefixes_do_not_matter) {
  // This reaches the tags but not the declarations, where "cbc" is followed by an equals sign.
  // Those are renamed below, and the text is only valid XML once both steps are done.
  std::string text = replaced_everywhere(kUblInvoice, "cbc:", "b:");
  text = replaced_everywhere(text, "cac:", "a:");
  text = replaced(text, {{"xmlns:cbc=", "xmlns:b="}, {"xmlns:cac=", "xmlns:a="}});
  text = replaced_everywhere(text, "ubl:Invoice", "Invoice");
  // The root has lost its prefix, so its namespace becomes the default one. The reader has to go
  // by namespace and local name to give the same record.
  text = replaced(text, {{"xmlns:ubl=", "xmlns="}});
  EXPECT_EQ(describe(read_ok(text)), describe(expected_ubl_invoice()));
}

TEST(UblInvoiceReading, a_credit_note_turns_the_amounts_negative_but_not_quantities_or_payable) {
  const ImportedEInvoice read = read_ok(testing_support::ubl_credit_note());
  // Prepaid, payable and the quantities keep their values in `expected`, which is what the name of
  // the test promises.
  ImportedEInvoice expected = testing_support::negated(expected_ubl_invoice());
  expected.type_code = "381";
  EXPECT_EQ(describe(read), describe(expected));

  // An Invoice root with a credit-note type code is a credit note too.
  const ImportedEInvoice by_code = read_ok(replaced(kUblInvoice, {{">380<", ">381<"}}));
  // The root is still Invoice here, so the code 381 alone turns the net amount, while the payable
  // amount again keeps its sign.
  EXPECT_EQ(by_code.net_amount, -200);
  EXPECT_EQ(by_code.payable_amount, 200);
}

TEST(UblInvoiceReading, vat_in_eur_of_a_foreign_currency_invoice) {
  // The document has two VAT totals, 38.00 in USD and 35.15 in EUR. The first has to land in
  // vat_amount and the second in vat_amount_eur, whatever the order of the checks.
  const ImportedEInvoice usd = read_ok(usd_invoice());
  EXPECT_EQ(usd.currency, "USD");
  EXPECT_EQ(usd.vat_amount, 38);
  EXPECT_EQ(usd.vat_amount_eur, 35.15);
  // An assertion, because the next line reads the first element. The EUR total has no subtotal and
  // must not add an entry to the breakdown.
  ASSERT_EQ(usd.tax_breakdown.size(), 1u);
  EXPECT_EQ(usd.tax_breakdown[0].tax_amount, 38);

  // The second total repeats the same 35.15 and writes its currency in lower case. It still counts
  // as a second EUR total, so equal amounts do not help and the reading is refused.
  EXPECT_EQ(outcome_of(usd_invoice(
                "<cac:TaxTotal><cbc:TaxAmount currencyID=\"eur\">35.15</cbc:TaxAmount></cac:TaxTotal>")),
            i18n::translate("core-receipts.eurVatTwice"));

  // A tax currency equal to the document currency asks for nothing extra, so there is no separate
  // amount in EUR.
  const ImportedEInvoice eur = read_ok(
      replaced(kUblInvoice, {{"</cbc:DocumentCurrencyCode>",
                              "</cbc:DocumentCurrencyCode><cbc:TaxCurrencyCode>EUR</cbc:TaxCurrencyCode>"}}));
  EXPECT_EQ(eur.vat_amount_eur, std::nullopt);
}

TEST(UblInvoiceReading, fields_taken_from_their_second_places) {
  // `change` is applied to a fresh copy of the fixture for every case, so the cases do not
  // influence each other. `check` looks only at the fields that the change concerns.
  struct Case {
    std::string name;
    testing_support::Replacements change;
    std::function<void(const ImportedEInvoice&)> check;
  };
  // Most cases remove or spoil the first place of a value so that the reader must turn to the
  // second. The due dates show the limit: a missing DueDate is replaced, even by the compact form
  // 20240401 and past a PaymentMeans without a date, but one written as 19.03.2024 is not.
  const std::vector<Case> cases = {
      {"VAT total without currency",
       {{"<cbc:TaxAmount currencyID=\"EUR\">38.00</cbc:TaxAmount>\n",
         "<cbc:TaxAmount>38.00</cbc:TaxAmount>\n"}},
       [](const auto& e) { EXPECT_EQ(e.vat_amount, 38); }},
      {"gross from net and VAT",
       {{"<cbc:TaxInclusiveAmount currencyID=\"EUR\">238.00</cbc:TaxInclusiveAmount>", ""},
        {"<cbc:PayableAmount currencyID=\"EUR\">200.00</cbc:PayableAmount>", ""}},
       [](const auto& e) {
         // Both stated amounts have to go for this path. Were the payable amount left in, its
         // 200.00 would be taken as gross before 200 + 38 is added up.
         EXPECT_EQ(e.gross_amount, 238);
         // The payable amount itself is never worked out from others.
         EXPECT_EQ(e.payable_amount, std::nullopt);
       }},
      {"gross from the payable amount",
       {{"<cbc:TaxInclusiveAmount currencyID=\"EUR\">238.00</cbc:TaxInclusiveAmount>",
         "<cbc:TaxInclusiveAmount currencyID=\"EUR\">n/a</cbc:TaxInclusiveAmount>"},
        {"<cbc:PrepaidAmount currencyID=\"EUR\">38.00</cbc:PrepaidAmount>\n<cbc:PayableAmount "
         "currencyID=\"EUR\">200.00",
         "<cbc:PayableAmount currencyID=\"EUR\">238.00"}},
       [](const auto& e) { EXPECT_EQ(e.gross_amount, 238); }},
      {"net from the line total",
       {{"<cbc:LineExtensionAmount currencyID=\"EUR\">210.00</cbc:LineExtensionAmount>",
         "<cbc:LineExtensionAmount currencyID=\"EUR\">200.00</cbc:LineExtensionAmount>"},
        {"<cbc:TaxExclusiveAmount currencyID=\"EUR\">200.00</cbc:TaxExclusiveAmount>", ""},
        {"<cbc:LineExtensionAmount currencyID=\"EUR\">60.00</cbc:LineExtensionAmount>",
         "<cbc:LineExtensionAmount currencyID=\"EUR\">50.00</cbc:LineExtensionAmount>"}},
       [](const auto& e) {
         // The second line is lowered to 50.00 so that the lines, 150.00 and 50.00, still add up
         // to the stated line total of 200.00.
         EXPECT_EQ(e.net_amount, 200);
         // The element that stands in for the net amount is still reported as the line total too.
         EXPECT_EQ(e.line_total, 200);
       }},
      {"due date from the payment means",
       {{"<cbc:DueDate>2024-03-19</cbc:DueDate>", ""},
        {"<cac:AllowanceCharge>",
         "<cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode></cac:PaymentMeans>"
         "<cac:PaymentMeans><cbc:PaymentDueDate>20240401</cbc:PaymentDueDate></"
         "cac:PaymentMeans><cac:AllowanceCharge>"}},
       [](const auto& e) { EXPECT_EQ(e.due_date, "2024-04-01"); }},
      {"a due date of the wrong form is not replaced",
       {{"<cbc:DueDate>2024-03-19</cbc:DueDate>", "<cbc:DueDate>19.03.2024</cbc:DueDate>"},
        {"<cac:AllowanceCharge>",
         "<cac:PaymentMeans><cbc:PaymentDueDate>2024-04-01</cbc:PaymentDueDate></"
         "cac:PaymentMeans><cac:AllowanceCharge>"}},
       [](const auto& e) { EXPECT_EQ(e.due_date, std::nullopt); }},
      {"seller name from the party name, only a tax number",
       {{"<cac:PartyLegalEntity><cbc:RegistrationName>Muster "
         "GmbH</cbc:RegistrationName></cac:PartyLegalEntity>",
         ""},
        {"<cac:PartyTaxScheme><cbc:CompanyID>DE123456789</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></"
         "cac:TaxScheme></cac:PartyTaxScheme>",
         ""}},
       [](const auto& e) {
         EXPECT_EQ(e.seller_name, "Muster Shop");
         // With the VAT scheme gone only the FC scheme is left, and its number must not slip into
         // the VAT id.
         EXPECT_EQ(e.seller_vat_id, std::nullopt);
         EXPECT_EQ(e.seller_tax_number, "214/5678/0123");
       }},
      {"delivery date without a period; tax representative",
       {{"<cac:InvoicePeriod><cbc:StartDate>2024-02-01</cbc:StartDate><cbc:EndDate>2024-02-29</cbc:EndDate></"
         "cac:InvoicePeriod>",
         "<cac:Delivery><cbc:ActualDeliveryDate>2024-02-20</cbc:ActualDeliveryDate></cac:Delivery>"},
        {"<cac:AllowanceCharge>",
         "<cac:TaxRepresentativeParty><cac:PartyTaxScheme><cac:TaxScheme><cbc:ID>VAT</cbc:ID></"
         "cac:TaxScheme></cac:PartyTaxScheme>"
         "<cac:PartyTaxScheme><cbc:CompanyID>ATU12345678</cbc:CompanyID></cac:PartyTaxScheme></"
         "cac:TaxRepresentativeParty>"
         "<cac:AllowanceCharge>"}},
       [](const auto& e) {
         EXPECT_EQ(e.service_date, "2024-02-20");
         // A delivery date is a single day, so no end date is expected.
         EXPECT_EQ(e.service_end_date, std::nullopt);
         // The first scheme names VAT but has no CompanyID; the second has the id but names no
         // scheme. The reader is expected to take the second.
         EXPECT_EQ(e.tax_representative_vat_id, "ATU12345678");
       }},
      {"a line without item name takes its description",
       {{"<cbc:Name>Beratung</cbc:Name>", ""}},
       [](const auto& e) { EXPECT_EQ(e.lines.at(0).description, "Beratung im Februar"); }},
      {"a currency in lower case",
       {{"<cbc:DocumentCurrencyCode>EUR", "<cbc:DocumentCurrencyCode>eur"}},
       [](const auto& e) { EXPECT_EQ(e.currency, "EUR"); }},
  };
  for (const auto& c : cases) {
    // The cases share one loop, so the trace adds the case's name to a failure reported within it.
    SCOPED_TRACE(c.name);
    Result<ImportedEInvoice> read = parse_e_invoice(replaced(kUblInvoice, c.change), kSourceXrechnung);
    // Stops the whole test at the first case that cannot be read, because `check` needs a record.
    ASSERT_TRUE(read) << read.error();
    c.check(*read);
  }
}

TEST(UblInvoiceReading, what_ends_the_reading) {
  const std::string second_line_quantity = "<cbc:InvoicedQuantity unitCode=\"C62\">2</cbc:InvoicedQuantity>";
  // Each entry breaks one thing and names the message key expected for it. The tests cover the
  // syntax and profile, then the lines, then the core fields and sums. Some values are near
  // misses: 2024-02-30 has the right form but is no day of the calendar, and a gross of 238.02 is
  // two cents away from 200.00 + 38.00.
  const std::vector<std::pair<testing_support::Replacements, std::string>> cases = {
      {{{"xmlns:ubl=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"",
         "xmlns:ubl=\"urn:example:invoice\""}},
       "core-receipts.xmlUnsupported"},
      {{{"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0",
         "urn:peppol:bis:billing:3.0"}},
       "core-receipts.ublUnsupported"},
      {{{"<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</"
         "cbc:CustomizationID>",
         ""}},
       "core-receipts.ublUnsupported"},
      {{{"<cbc:InvoicedQuantity unitCode=\"HUR\">10</cbc:InvoicedQuantity>", ""}},
       "core-receipts.lineQuantityInvalid"},
      {{{second_line_quantity, "<cbc:InvoicedQuantity unitCode=\"C62\">zwei</cbc:InvoicedQuantity>"}},
       "core-receipts.lineQuantityInvalid"},
      {{{"<cbc:LineExtensionAmount currencyID=\"EUR\">60.00</cbc:LineExtensionAmount>", ""}},
       "core-receipts.lineNetInvalid"},
      {{{"<cbc:Amount currencyID=\"EUR\">10.00</cbc:Amount>",
         "<cbc:Amount currencyID=\"USD\">10.00</cbc:Amount>"}},
       "core-receipts.amountCurrencyMismatch"},
      {{{"<cbc:ID>R-2024-17</cbc:ID>", ""}}, "core-receipts.eInvoiceCoreFieldsMissing"},
      {{{"<cbc:IssueDate>2024-03-05</cbc:IssueDate>", "<cbc:IssueDate>2024-02-30</cbc:IssueDate>"}},
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {{{"<cac:AccountingSupplierParty>", "<cac:Other>"}, {"</cac:AccountingSupplierParty>", "</cac:Other>"}},
       "core-receipts.eInvoiceCoreFieldsMissing"},
      {{{"<cbc:Name>Lizenz</cbc:Name>", ""}}, "core-receipts.eInvoiceLineInvalid"},
      {{{"<cbc:LineExtensionAmount currencyID=\"EUR\">210.00</cbc:LineExtensionAmount>", ""}},
       "core-receipts.eInvoiceWithoutLineTotal"},
      {{{"<cbc:TaxInclusiveAmount currencyID=\"EUR\">238.00",
         "<cbc:TaxInclusiveAmount currencyID=\"EUR\">238.02"}},
       "core-receipts.eInvoiceAmountsInconsistent"},
  };
  // The expected text comes from the same translation table as the message, so rewording a message
  // does not break the test. The key is printed to show which case failed.
  for (const auto& [change, key] : cases)
    EXPECT_EQ(outcome_of(replaced(kUblInvoice, change)), i18n::translate(key)) << key;
  // A currency code of two or four letters, used throughout.
  for (std::string_view code : {"EU", "EURO"})
    EXPECT_EQ(outcome_of(replaced_everywhere(kUblInvoice, "EUR", code)),
              i18n::translate("core-receipts.eInvoiceCoreFieldsMissing"))
        << code;
}

}  // namespace
}  // namespace moraven::invoice_import
