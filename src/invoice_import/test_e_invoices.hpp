/*
 * Supplies the input and the yardstick for reader tests. A test takes one of the constant invoice
 * texts, passes it through the editing helpers, which change and return a copy, and hands the
 * result to parse_e_invoice, either directly or through outcome_of when only success or the
 * refusal message matters. For whole-record checks the record read and a hand-built one both go
 * through describe, and the two texts are compared. The credit-note text and negated form a pair:
 * the first renames the markup, the second turns the expected record into what that markup should
 * give.
 */
#pragma once
// Small e-invoices for the tests: one UBL XRechnung with one rate, an
// allowance and a prepaid amount, and one CII invoice with two rates. Tests
// change them by replacing pieces of the text; a piece that is not found
// fails the test, so that no case silently tests the unchanged fixture.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "invoice_import/e_invoice.hpp"

namespace moraven::invoice_import::testing_support {

using Replacements = std::vector<std::pair<std::string, std::string>>;

// Takes the text by value, so the fixture constant stays as it is and each call starts from the
// caller's copy. The pairs are applied in the order given, each to the result of the pairs before
// it, so a later pair can match text that an earlier one inserted.
inline std::string replaced(std::string text, const Replacements& replacements) {
  for (const auto& [from, to] : replacements) {
    // Only the first occurrence is changed. A piece that appears several times, such as the VAT
    // tax scheme, needs enough surrounding text in `from` to make the wanted place the first
    // match.
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
      // ADD_FAILURE marks the running test as failed without leaving the function, which has to
      // return a string. The remaining pairs are still applied, so one run reports every piece
      // that is missing.
      ADD_FAILURE() << "fixture has no \"" << from << "\"";
      continue;
    }
    // An empty `to` deletes the piece; tests use this to leave out an element.
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every occurrence, for renaming prefixes and elements.
inline std::string replaced_everywhere(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the text just inserted. When "EUR" becomes "EURO" the new text
  // contains the old one, and searching again from the same place would find it without end.
  // `from` must not be empty, because an empty piece matches at every position. Unlike in
  // `replaced`, a piece that does not occur is no failure here: the text comes back unchanged.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Net 200.00 (lines 150.00 and 60.00 less an allowance of 10.00), VAT 38.00
// at 19 %, gross 238.00 of which 38.00 prepaid.
inline const std::string kUblInvoice = R"(<?xml version="1.0" encoding="UTF-8"?>
<ubl:Invoice xmlns:ubl="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</cbc:CustomizationID>
<cbc:ID>R-2024-17</cbc:ID>
<cbc:IssueDate>2024-03-05</cbc:IssueDate>
<cbc:DueDate>2024-03-19</cbc:DueDate>
<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
<cac:InvoicePeriod><cbc:StartDate>2024-02-01</cbc:StartDate><cbc:EndDate>2024-02-29</cbc:EndDate></cac:InvoicePeriod>
<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>R-2024-03</cbc:ID></cac:InvoiceDocumentReference></cac:BillingReference>
<cac:AccountingSupplierParty><cac:Party>
<cac:PartyName><cbc:Name>Muster Shop</cbc:Name></cac:PartyName>
<cac:PostalAddress><cbc:CityName>Köln</cbc:CityName><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
<cac:PartyTaxScheme><cbc:CompanyID>DE123456789</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
<cac:PartyTaxScheme><cbc:CompanyID>214/5678/0123</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
<cac:PartyLegalEntity><cbc:RegistrationName>Muster GmbH</cbc:RegistrationName></cac:PartyLegalEntity>
</cac:Party></cac:AccountingSupplierParty>
<cac:AccountingCustomerParty><cac:Party>
<cac:PartyName><cbc:Name>Kunde AG</cbc:Name></cac:PartyName>
<cac:PartyTaxScheme><cbc:CompanyID>DE987654321</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
</cac:Party></cac:AccountingCustomerParty>
<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:Amount currencyID="EUR">10.00</cbc:Amount>
<cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory></cac:AllowanceCharge>
<cac:TaxTotal><cbc:TaxAmount currencyID="EUR">38.00</cbc:TaxAmount>
<cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">200.00</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">38.00</cbc:TaxAmount>
<cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal>
</cac:TaxTotal>
<cac:LegalMonetaryTotal>
<cbc:LineExtensionAmount currencyID="EUR">210.00</cbc:LineExtensionAmount>
<cbc:TaxExclusiveAmount currencyID="EUR">200.00</cbc:TaxExclusiveAmount>
<cbc:TaxInclusiveAmount currencyID="EUR">238.00</cbc:TaxInclusiveAmount>
<cbc:AllowanceTotalAmount currencyID="EUR">10.00</cbc:AllowanceTotalAmount>
<cbc:PrepaidAmount currencyID="EUR">38.00</cbc:PrepaidAmount>
<cbc:PayableAmount currencyID="EUR">200.00</cbc:PayableAmount>
</cac:LegalMonetaryTotal>
<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode="HUR">10</cbc:InvoicedQuantity>
<cbc:LineExtensionAmount currencyID="EUR">150.00</cbc:LineExtensionAmount>
<cac:Item><cbc:Description>Beratung im Februar</cbc:Description><cbc:Name>Beratung</cbc:Name>
<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item>
<cac:Price><cbc:PriceAmount currencyID="EUR">15.00</cbc:PriceAmount></cac:Price></cac:InvoiceLine>
<cac:InvoiceLine><cbc:ID>2</cbc:ID><cbc:InvoicedQuantity unitCode="C62">2</cbc:InvoicedQuantity>
<cbc:LineExtensionAmount currencyID="EUR">60.00</cbc:LineExtensionAmount>
<cac:Item><cbc:Name>Lizenz</cbc:Name>
<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item></cac:InvoiceLine>
</ubl:Invoice>
)";

// The same document as a credit note: root, line and quantity renamed.
inline std::string ubl_credit_note() {
  // In the fixture "Invoice-2" occurs only at the end of the root's namespace, so this step
  // changes the namespace and no element name. The namespace and the root element have to change
  // together to give a UBL credit note.
  std::string text = replaced_everywhere(kUblInvoice, "Invoice-2", "CreditNote-2");
  // Matches the opening and the closing root tag, so the document stays well-formed.
  text = replaced_everywhere(text, "ubl:Invoice", "ubl:CreditNote");
  // The longer name keeps the change to the line elements. InvoicePeriod and
  // InvoiceDocumentReference also begin with "Invoice" but have to keep their names, since the
  // reader looks for them under either root.
  text = replaced_everywhere(text, "InvoiceLine", "CreditNoteLine");
  text = replaced_everywhere(text, "InvoicedQuantity", "CreditedQuantity");
  // The type code element changes its name and its value at once. This last step uses `replaced`,
  // so a fixture without that exact element fails the test. The amounts stay positive in the text;
  // turning them negative is the reader's work.
  return replaced(text, {{"<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>",
                          "<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>"}});
}

// Net 150.00: 100.00 at 19 % and 50.00 at 7 %, VAT 22.50, gross 172.50.
inline const std::string kCiiInvoice = R"(<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"
 xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"
 xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">
<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>
<rsm:ExchangedDocument><ram:ID>2024-0815</ram:ID><ram:TypeCode>380</ram:TypeCode>
<ram:IssueDateTime><udt:DateTimeString format="102">20240229</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>
<rsm:SupplyChainTradeTransaction>
<ram:IncludedSupplyChainTradeLineItem>
<ram:AssociatedDocumentLineDocument><ram:LineID>1</ram:LineID></ram:AssociatedDocumentLineDocument>
<ram:SpecifiedTradeProduct><ram:Name>Druckerpapier</ram:Name></ram:SpecifiedTradeProduct>
<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="C62">5</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>
<ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>
<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>100.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement>
</ram:IncludedSupplyChainTradeLineItem>
<ram:IncludedSupplyChainTradeLineItem>
<ram:AssociatedDocumentLineDocument><ram:LineID>2</ram:LineID></ram:AssociatedDocumentLineDocument>
<ram:SpecifiedTradeProduct><ram:Description>Fachbuch Steuerrecht</ram:Description></ram:SpecifiedTradeProduct>
<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="H87">1.5</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>
<ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>7</ram:RateApplicablePercent></ram:ApplicableTradeTax>
<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>50.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement>
</ram:IncludedSupplyChainTradeLineItem>
<ram:ApplicableHeaderTradeAgreement>
<ram:SellerTradeParty><ram:Name>Papier &amp; Co KG</ram:Name>
<ram:PostalTradeAddress><ram:PostcodeCode>50667</ram:PostcodeCode><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>
<ram:SpecifiedTaxRegistration><ram:ID schemeID="FC">201/113/40209</ram:ID></ram:SpecifiedTaxRegistration>
<ram:SpecifiedTaxRegistration><ram:ID schemeID="VA">DE136695976</ram:ID></ram:SpecifiedTaxRegistration>
</ram:SellerTradeParty>
<ram:BuyerTradeParty><ram:Name>Weber Design</ram:Name></ram:BuyerTradeParty>
</ram:ApplicableHeaderTradeAgreement>
<ram:ApplicableHeaderTradeDelivery><ram:ActualDeliverySupplyChainEvent><ram:OccurrenceDateTime><udt:DateTimeString format="102">20240226</udt:DateTimeString></ram:OccurrenceDateTime></ram:ActualDeliverySupplyChainEvent></ram:ApplicableHeaderTradeDelivery>
<ram:ApplicableHeaderTradeSettlement>
<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>
<ram:ApplicableTradeTax><ram:CalculatedAmount>19.00</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode><ram:BasisAmount>100.00</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19.00</ram:RateApplicablePercent></ram:ApplicableTradeTax>
<ram:ApplicableTradeTax><ram:CalculatedAmount>3.50</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode><ram:BasisAmount>50.00</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>7.00</ram:RateApplicablePercent></ram:ApplicableTradeTax>
<ram:SpecifiedTradePaymentTerms><ram:DueDateDateTime><udt:DateTimeString format="102">20240315</udt:DateTimeString></ram:DueDateDateTime></ram:SpecifiedTradePaymentTerms>
<ram:SpecifiedTradeSettlementHeaderMonetarySummation>
<ram:LineTotalAmount>150.00</ram:LineTotalAmount>
<ram:TaxBasisTotalAmount>150.00</ram:TaxBasisTotalAmount>
<ram:TaxTotalAmount currencyID="EUR">22.50</ram:TaxTotalAmount>
<ram:GrandTotalAmount>172.50</ram:GrandTotalAmount>
<ram:DuePayableAmount>172.50</ram:DuePayableAmount>
</ram:SpecifiedTradeSettlementHeaderMonetarySummation>
</ram:ApplicableHeaderTradeSettlement>
</rsm:SupplyChainTradeTransaction>
</rsm:CrossIndustryInvoice>
)";

// "read", or the message the reader refused the bytes with.
inline std::string outcome_of(const std::string& bytes) {
  // The bytes are read under the XRechnung label, so a test that needs another label has to call
  // parse_e_invoice itself.
  Result<ImportedEInvoice> read = parse_e_invoice(bytes, kSourceXrechnung);
  // error() is asked for only when the result holds no record.
  return read ? "read" : read.error();
}

// The same record as a credit note reads: every signed amount negated.
inline ImportedEInvoice negated(ImportedEInvoice e) {
  // The prepaid and payable amounts are left out on purpose, because the reader keeps their sign.
  // For the UBL fixture net 200 becomes -200, VAT -38, gross -238 and line total -210, while
  // prepaid stays 38 and payable 200. An amount that is absent stays absent.
  for (auto* amount : {&e.net_amount, &e.vat_amount, &e.vat_amount_eur, &e.gross_amount, &e.line_total})
    if (*amount) **amount = -**amount;
  // Only the net amount turns: the first UBL line goes from 150 to -150 with its quantity still
  // 10.
  for (auto& line : e.lines) line.net_amount = -line.net_amount;
  // Rates and category codes are not amounts and stay as they are.
  for (auto& entry : e.tax_breakdown)
    for (auto* amount : {&entry.taxable_amount, &entry.tax_amount})
      if (*amount) **amount = -**amount;
  // Absent splits stay absent and do not become an empty list; describe shows the two differently.
  if (e.vat_splits)
    for (auto& split : *e.vat_splits) {
      split.netAmount = -split.netAmount;
      split.vatAmount = -split.vatAmount;
    }
  return e;
}

// fmt writes the shortest digits that read back as the same double. Amounts that differ at all,
// even far behind the cents, therefore give different texts, and comparing the texts is as strict
// as comparing the numbers.
inline std::string shown(const std::optional<double>& value) {
  return value ? fmt::format("{}", *value) : "-";
}
// The quotes keep a present value apart from an absent one: an empty string shows as "" and a lone
// dash as "-" in quotes, while a missing value is a bare dash.
inline std::string shown(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "-";
}

// Every field on a line of its own, so that a failed comparison shows which differ.
inline std::string describe(const ImportedEInvoice& e) {
  // The order and wording of the pieces are free, since both sides of a comparison come from this
  // function. A field that is left out here, however, can differ without a test noticing, so a new
  // field of the record has to be added.
  std::string text = fmt::format(
      "net {} vat {} vatEur {} rate {} gross {} prepaid {} payable {} lineTotal {}\n", shown(e.net_amount),
      shown(e.vat_amount), shown(e.vat_amount_eur), shown(e.vat_rate), shown(e.gross_amount),
      shown(e.prepaid_amount), shown(e.payable_amount), shown(e.line_total));
  // Lines are written in the order they are held, so two records with the same lines in a
  // different order compare as different. Description, quantity and net amount are not optional
  // and are printed without `shown`.
  for (const auto& line : e.lines)
    text +=
        fmt::format("line {} \"{}\" rate {} unit {} qty {} net {}\n", shown(line.line_id), line.description,
                    shown(line.vat_rate), shown(line.unit_code), line.quantity, line.net_amount);
  // Repeated categories are printed as often as they occur. The UBL fixture gives S at 19 twice,
  // and dropping one of them would show up as a difference.
  for (const auto& category : e.tax_categories)
    text += fmt::format("category {} {}\n", shown(category.category_code), shown(category.rate));
  for (const auto& entry : e.tax_breakdown)
    text += fmt::format("breakdown {} {} taxable {} tax {}\n", shown(entry.category_code), shown(entry.rate),
                        shown(entry.taxable_amount), shown(entry.tax_amount));
  // Absent splits are treated as an empty list here, so neither case prints a row. The "splits
  // set" or "splits -" below is what tells them apart.
  for (const auto& split : e.vat_splits.value_or(std::vector<records::VatSplit>{}))
    text += fmt::format("split {} net {} vat {}\n", split.rate, split.netAmount, split.vatAmount);
  // The single-valued fields share three text lines, each value behind its label, so the label
  // points to the field that differs. The source is a plain string and appears without quotes.
  text += fmt::format(
      "splits {} seller {} vatId {} country {} taxNumber {} taxRep {}\nbuyer {} vatId {}\n"
      "number {} date {} due {} service {} to {} currency {} type {} refers to {} source {} case {}\n",
      e.vat_splits ? "set" : "-", shown(e.seller_name), shown(e.seller_vat_id), shown(e.seller_country),
      shown(e.seller_tax_number), shown(e.tax_representative_vat_id), shown(e.buyer_name),
      shown(e.buyer_vat_id), shown(e.invoice_number), shown(e.invoice_date), shown(e.due_date),
      shown(e.service_date), shown(e.service_end_date), shown(e.currency), shown(e.type_code),
      shown(e.referenced_invoice_number), e.source, shown(e.tax_case));
  return text;
}

}  // namespace moraven::invoice_import::testing_support
