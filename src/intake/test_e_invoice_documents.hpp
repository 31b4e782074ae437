/*
 * Turns one plain description of an invoice into the text of a UBL or a CII document. A test fills
 * the struct, sets the totals directly or through set_totals, and passes it to either writer; the
 * writers share the small builders in detail. No sum is computed or checked, so a test can also
 * describe amounts that contradict each other. Texts are joined in without XML escaping, so a name
 * containing an ampersand has to arrive as an entity. An optional that is unset leaves its element
 * out of the document.
 */
#pragma once
// One invoice described once and written in both e-invoice syntaxes (UBL and
// CII), so that the import tests can build the documents real senders send:
// several rates, empty tax categories, self-billing, credit notes, prepaid
// and rounding amounts, allowances and charges, several payment means and a
// foreign currency with its VAT total in EUR. Amounts are texts, written as
// they stand in the document.

#include <optional>
#include <string>
#include <vector>

namespace moraven::intake::testing_support {

// One invoice line. The net amount is written as given and not derived from quantity times price.
struct DocumentLine {
  std::string name;
  std::string quantity;
  std::string price;
  std::string net;
  std::string category = "S";
  // Unset means no percent element at all, which differs from a rate of "0", where the element is
  // written.
  std::optional<std::string> rate = "19";
};

// One allowance or charge on document level. The flag alone tells them apart in the output, and
// the amount is written exactly as given, without a sign being added.
struct DocumentAllowance {
  bool charge = false;
  std::string amount;
  std::string reason;
  std::string category = "S";
  std::optional<std::string> rate = "19";
};

// One row of the tax breakdown. Rows are not gathered from the lines, so a test with two rates has
// to add two of them.
struct DocumentTaxEntry {
  std::string category = "S";
  std::optional<std::string> rate = "19";
  std::string taxable;
  std::string tax;
  std::optional<std::string> exemption;  // the reason a category without tax needs
};

// The default seller and buyer below are filled by position, so the order of these members
// matters; the country stays at its default there.
struct DocumentParty {
  std::string name;
  std::string vat_id;
  std::string country = "DE";
};

// The defaults describe an ordinary domestic invoice in EUR. Lines, tax rows and amounts start
// empty and are for the test to fill in.
struct EInvoiceDocument {
  std::string number = "RE-2026-0042";
  // Also selects the UBL root: "381" gives a credit note and any other code an invoice.
  std::string type_code = "380";
  // Dates are held with dashes. UBL takes them as they are, and CII gets them through compact.
  std::string issue_date = "2026-03-02";
  std::string due_date = "2026-03-16";
  std::string delivery_date = "2026-02-27";
  std::string currency = "EUR";
  std::optional<std::string> vat_total_eur;  // with TaxCurrencyCode EUR
  std::optional<std::string> referenced_invoice;
  DocumentParty seller{"Werkstatt Nord GmbH", "DE811907980"};
  DocumentParty buyer{"Studio Weber", "DE136695976"};
  // Each code writes its own payment element, in this order; an empty list writes none.
  std::vector<std::string> payment_means{"58"};  // codes; a credit transfer names an account
  std::vector<DocumentLine> lines;
  std::vector<DocumentAllowance> allowances;
  std::vector<DocumentTaxEntry> taxes;
  std::string line_total;
  // Kept apart from the list of allowances: adding an entry there does not change this total, and
  // the same holds for charges.
  std::optional<std::string> allowance_total;
  std::optional<std::string> charge_total;
  std::string tax_exclusive;
  std::string tax_total;
  std::string tax_inclusive;
  std::optional<std::string> prepaid;
  std::optional<std::string> rounding;
  std::string payable;
};

// Totals of an invoice without allowances, charges or prepaid amounts.
inline void set_totals(EInvoiceDocument& d, const std::string& net, const std::string& vat,
                       const std::string& gross) {
  // With net "100.00", vat "19.00" and gross "119.00", the line total and the tax base both become
  // 100.00, and the gross and the payable amount both become 119.00. The tax rows are not touched.
  // Amounts that make these pairs differ, such as a prepaid sum, have to be set after this call.
  d.line_total = d.tax_exclusive = net;
  d.tax_total = vat;
  d.tax_inclusive = d.payable = gross;
}

namespace detail {

// Removes the dashes: "2026-03-02" becomes "20260302".
inline std::string compact(const std::string& iso) {
  std::string out;
  for (char c : iso)
    if (c != '-') out += c;
  return out;
}

// The element name is a parameter because invoice lines use ClassifiedTaxCategory while allowances
// and tax rows use TaxCategory, with the same content. Only tax rows pass an exemption reason.
inline std::string ubl_tax_category(const std::string& element, const std::string& category,
                                    const std::optional<std::string>& rate,
                                    const std::optional<std::string>& exemption = std::nullopt) {
  std::string out = "<cac:" + element + "><cbc:ID>" + category + "</cbc:ID>";
  if (rate) out += "<cbc:Percent>" + *rate + "</cbc:Percent>";
  if (exemption) out += "<cbc:TaxExemptionReason>" + *exemption + "</cbc:TaxExemptionReason>";
  return out + "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:" + element + ">\n";
}

// The role becomes the outer element, so one builder serves seller and buyer. The city is a fixed
// filler.
inline std::string ubl_party(const std::string& role, const DocumentParty& party) {
  return "<cac:" + role + "><cac:Party>\n<cac:PostalAddress><cbc:CityName>Ort</cbc:CityName>" +
         "<cac:Country><cbc:IdentificationCode>" + party.country +
         "</cbc:IdentificationCode></cac:Country></cac:PostalAddress>\n" +
         "<cac:PartyTaxScheme><cbc:CompanyID>" + party.vat_id +
         "</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>\n" +
         "<cac:PartyLegalEntity><cbc:RegistrationName>" + party.name +
         "</cbc:RegistrationName></cac:PartyLegalEntity>\n</cac:Party></cac:" + role + ">\n";
}

// Serves lines and allowances. The tax rows of the CII header are written out by hand instead,
// because they carry amounts and an exemption reason between these elements.
inline std::string cii_trade_tax(const std::string& element, const std::string& category,
                                 const std::optional<std::string>& rate) {
  std::string out = "<ram:" + element + "><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>" + category +
                    "</ram:CategoryCode>";
  if (rate) out += "<ram:RateApplicablePercent>" + *rate + "</ram:RateApplicablePercent>";
  return out + "</ram:" + element + ">";
}

// The party name stands directly under the role here, while UBL puts it into a legal entity
// element.
inline std::string cii_party(const std::string& role, const DocumentParty& party) {
  return "<ram:" + role + "><ram:Name>" + party.name + "</ram:Name>" +
         "<ram:PostalTradeAddress><ram:CityName>Ort</ram:CityName><ram:CountryID>" + party.country +
         "</ram:CountryID></ram:PostalTradeAddress>" +
         "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">" + party.vat_id +
         "</ram:ID></ram:SpecifiedTaxRegistration></ram:" + role + ">\n";
}

// Alternates between two accounts, so two neighbouring payment means name different ones and a
// third repeats the first. The index counts every payment means, including those that name no
// account.
inline std::string iban(std::size_t index) {
  return index % 2 == 0 ? "DE75512108001245126199" : "DE02120300000000202051";
}

// Both writers ask this, so an account appears for the same codes in either syntax.
inline bool names_account(const std::string& means) { return means == "58" || means == "30"; }

// The format attribute belongs to the date without dashes, so the two must change together.
inline std::string cii_date(const std::string& element, const std::string& iso) {
  return "<ram:" + element + "><udt:DateTimeString format=\"102\">" + compact(iso) +
         "</udt:DateTimeString></ram:" + element + ">";
}

}  // namespace detail

// UBL writes credit notes under their own root.
inline bool is_ubl_credit_note(const EInvoiceDocument& d) { return d.type_code == "381"; }

// Writes the description as UBL. The schema fixes the order of the elements, so a new one has to
// be put in its proper place rather than appended. Invoice and credit note share this code and
// differ in the root, the type code element, the place of the due date and the names used in the
// lines.
inline std::string ubl_document(const EInvoiceDocument& d) {
  using namespace detail;
  const bool credit = is_ubl_credit_note(d);
  const std::string root = credit ? "CreditNote" : "Invoice";
  // UBL wants the currency on each amount, so the attribute is built once and reused; the one
  // exception is the VAT total in EUR.
  const std::string amount = "currencyID=\"" + d.currency + "\"";
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ubl:" + root +
      " xmlns:ubl=\"urn:oasis:names:specification:ubl:schema:xsd:" + root + "-2\"\n" +
      " xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\"\n" +
      " xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">\n" +
      "<cbc:CustomizationID>urn:cen.eu:en16931:2017</cbc:CustomizationID>\n" + "<cbc:ID>" + d.number +
      "</cbc:ID>\n<cbc:IssueDate>" + d.issue_date + "</cbc:IssueDate>\n";
  // A credit note has no due date element at this level; it is written with the payment means
  // below.
  if (!credit) x += "<cbc:DueDate>" + d.due_date + "</cbc:DueDate>\n";
  // The element name follows the root, giving InvoiceTypeCode or CreditNoteTypeCode.
  x += "<cbc:" + root + "TypeCode>" + d.type_code + "</cbc:" + root + "TypeCode>\n";
  x += "<cbc:DocumentCurrencyCode>" + d.currency + "</cbc:DocumentCurrencyCode>\n";
  if (d.vat_total_eur) x += "<cbc:TaxCurrencyCode>EUR</cbc:TaxCurrencyCode>\n";
  x += "<cbc:BuyerReference>04011000-12345-34</cbc:BuyerReference>\n";
  if (d.referenced_invoice)
    x += "<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>" + *d.referenced_invoice +
         "</cbc:ID></cac:InvoiceDocumentReference></cac:BillingReference>\n";
  x += ubl_party("AccountingSupplierParty", d.seller) + ubl_party("AccountingCustomerParty", d.buyer);
  // The goods are delivered to the buyer's country, so a foreign buyer also means a foreign place
  // of delivery.
  x += "<cac:Delivery><cbc:ActualDeliveryDate>" + d.delivery_date +
       "</cbc:ActualDeliveryDate><cac:DeliveryLocation><cac:Address><cac:Country><cbc:IdentificationCode>" +
       d.buyer.country + "</cbc:IdentificationCode></cac:Country></cac:Address></cac:DeliveryLocation>" +
       "</cac:Delivery>\n";
  for (std::size_t i = 0; i < d.payment_means.size(); ++i) {
    x += "<cac:PaymentMeans><cbc:PaymentMeansCode>" + d.payment_means[i] + "</cbc:PaymentMeansCode>";
    // Written once per payment means. A credit note without any payment means keeps its due date
    // only in the text of the payment terms.
    if (credit) x += "<cbc:PaymentDueDate>" + d.due_date + "</cbc:PaymentDueDate>";
    if (names_account(d.payment_means[i]))
      x += "<cac:PayeeFinancialAccount><cbc:ID>" + iban(i) + "</cbc:ID></cac:PayeeFinancialAccount>";
    x += "</cac:PaymentMeans>\n";
  }
  x += "<cac:PaymentTerms><cbc:Note>Zahlbar bis " + d.due_date + "</cbc:Note></cac:PaymentTerms>\n";
  // The explicit std::string is needed because the next operand is a plain character pointer, and
  // two pointers cannot be added.
  for (const DocumentAllowance& a : d.allowances)
    x += std::string("<cac:AllowanceCharge><cbc:ChargeIndicator>") + (a.charge ? "true" : "false") +
         "</cbc:ChargeIndicator><cbc:AllowanceChargeReason>" + a.reason +
         "</cbc:AllowanceChargeReason><cbc:Amount " + amount + ">" + a.amount + "</cbc:Amount>\n" +
         ubl_tax_category("TaxCategory", a.category, a.rate) + "</cac:AllowanceCharge>\n";
  // The total tax and the breakdown rows share one element. The total is the given text, not the
  // sum of the rows.
  x += "<cac:TaxTotal><cbc:TaxAmount " + amount + ">" + d.tax_total + "</cbc:TaxAmount>\n";
  for (const DocumentTaxEntry& t : d.taxes)
    x += "<cac:TaxSubtotal><cbc:TaxableAmount " + amount + ">" + t.taxable +
         "</cbc:TaxableAmount><cbc:TaxAmount " + amount + ">" + t.tax + "</cbc:TaxAmount>\n" +
         ubl_tax_category("TaxCategory", t.category, t.rate, t.exemption) + "</cac:TaxSubtotal>\n";
  x += "</cac:TaxTotal>\n";
  // A second tax total in EUR, without breakdown rows. It stands beside the total in the document
  // currency and does not replace it.
  if (d.vat_total_eur)
    x += "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">" + *d.vat_total_eur +
         "</cbc:TaxAmount></cac:TaxTotal>\n";
  x += "<cac:LegalMonetaryTotal>\n<cbc:LineExtensionAmount " + amount + ">" + d.line_total +
       "</cbc:LineExtensionAmount>\n<cbc:TaxExclusiveAmount " + amount + ">" + d.tax_exclusive +
       "</cbc:TaxExclusiveAmount>\n<cbc:TaxInclusiveAmount " + amount + ">" + d.tax_inclusive +
       "</cbc:TaxInclusiveAmount>\n";
  // The optional amounts go between the gross and the payable amount, in the order the schema asks
  // for: allowances, charges, prepaid, rounding.
  if (d.allowance_total)
    x += "<cbc:AllowanceTotalAmount " + amount + ">" + *d.allowance_total + "</cbc:AllowanceTotalAmount>\n";
  if (d.charge_total)
    x += "<cbc:ChargeTotalAmount " + amount + ">" + *d.charge_total + "</cbc:ChargeTotalAmount>\n";
  if (d.prepaid) x += "<cbc:PrepaidAmount " + amount + ">" + *d.prepaid + "</cbc:PrepaidAmount>\n";
  if (d.rounding)
    x += "<cbc:PayableRoundingAmount " + amount + ">" + *d.rounding + "</cbc:PayableRoundingAmount>\n";
  x += "<cbc:PayableAmount " + amount + ">" + d.payable + "</cbc:PayableAmount>\n</cac:LegalMonetaryTotal>\n";
  // A credit note names its lines and quantities differently, and these names have to match the
  // root.
  const std::string line = credit ? "CreditNoteLine" : "InvoiceLine";
  const std::string quantity = credit ? "CreditedQuantity" : "InvoicedQuantity";
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    const DocumentLine& l = d.lines[i];
    // Line numbers start at 1 although the index starts at 0.
    x += "<cac:" + line + "><cbc:ID>" + std::to_string(i + 1) + "</cbc:ID><cbc:" + quantity +
         " unitCode=\"C62\">" + l.quantity + "</cbc:" + quantity + "><cbc:LineExtensionAmount " + amount +
         ">" + l.net + "</cbc:LineExtensionAmount>\n<cac:Item><cbc:Name>" + l.name + "</cbc:Name>\n" +
         ubl_tax_category("ClassifiedTaxCategory", l.category, l.rate) +
         "</cac:Item><cac:Price><cbc:PriceAmount " + amount + ">" + l.price +
         "</cbc:PriceAmount></cac:Price></cac:" + line + ">\n";
  }
  return x + "</ubl:" + root + ">\n";
}

// Writes the same description as CII. There is one root for all document types, so a credit note
// differs only by its type code. The lines come first, and agreement, delivery and settlement
// follow in the order the schema sets.
inline std::string cii_document(const EInvoiceDocument& d) {
  using namespace detail;
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"\n"
      " xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100\"\n"
      " xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\">\n"
      "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>"
      "urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>"
      "</rsm:ExchangedDocumentContext>\n";
  x += "<rsm:ExchangedDocument><ram:ID>" + d.number + "</ram:ID><ram:TypeCode>" + d.type_code +
       "</ram:TypeCode>" + cii_date("IssueDateTime", d.issue_date) + "</rsm:ExchangedDocument>\n";
  x += "<rsm:SupplyChainTradeTransaction>\n";
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    const DocumentLine& l = d.lines[i];
    // Product, price, quantity and settlement each have their own wrapper here, while in UBL they
    // sit almost directly under the line.
    x += "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>" +
         std::to_string(i + 1) + "</ram:LineID></ram:AssociatedDocumentLineDocument>" +
         "<ram:SpecifiedTradeProduct><ram:Name>" + l.name + "</ram:Name></ram:SpecifiedTradeProduct>" +
         "<ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>" + l.price +
         "</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement>" +
         "<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode=\"C62\">" + l.quantity +
         "</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement>" +
         cii_trade_tax("ApplicableTradeTax", l.category, l.rate) +
         "<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>" + l.net +
         "</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>"
         "</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>\n";
  }
  x += "<ram:ApplicableHeaderTradeAgreement><ram:BuyerReference>04011000-12345-34</ram:BuyerReference>\n" +
       cii_party("SellerTradeParty", d.seller) + cii_party("BuyerTradeParty", d.buyer) +
       "</ram:ApplicableHeaderTradeAgreement>\n";
  // Uses the buyer's country as the place of delivery, as the UBL writer does, so both syntaxes
  // describe the same case.
  x += "<ram:ApplicableHeaderTradeDelivery><ram:ShipToTradeParty><ram:PostalTradeAddress><ram:CountryID>" +
       d.buyer.country + "</ram:CountryID></ram:PostalTradeAddress></ram:ShipToTradeParty>" +
       "<ram:ActualDeliverySupplyChainEvent>" + cii_date("OccurrenceDateTime", d.delivery_date) +
       "</ram:ActualDeliverySupplyChainEvent></ram:ApplicableHeaderTradeDelivery>\n";
  x += "<ram:ApplicableHeaderTradeSettlement>";
  // The tax currency stands before the invoice currency, the reverse of UBL, because each schema
  // sets its own order.
  if (d.vat_total_eur) x += "<ram:TaxCurrencyCode>EUR</ram:TaxCurrencyCode>";
  x += "<ram:InvoiceCurrencyCode>" + d.currency + "</ram:InvoiceCurrencyCode>\n";
  // The account is picked by the same index as in UBL, so both documents of one description name
  // the same accounts.
  for (std::size_t i = 0; i < d.payment_means.size(); ++i) {
    x += "<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>" + d.payment_means[i] + "</ram:TypeCode>";
    if (names_account(d.payment_means[i]))
      x += "<ram:PayeePartyCreditorFinancialAccount><ram:IBANID>" + iban(i) +
           "</ram:IBANID></ram:PayeePartyCreditorFinancialAccount>";
    x += "</ram:SpecifiedTradeSettlementPaymentMeans>\n";
  }
  for (const DocumentTaxEntry& t : d.taxes) {
    x += "<ram:ApplicableTradeTax><ram:CalculatedAmount>" + t.tax +
         "</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode>";
    // The reason has to stand between the type code and the base amount, which is why this element
    // is not built by cii_trade_tax.
    if (t.exemption) x += "<ram:ExemptionReason>" + *t.exemption + "</ram:ExemptionReason>";
    x += "<ram:BasisAmount>" + t.taxable + "</ram:BasisAmount><ram:CategoryCode>" + t.category +
         "</ram:CategoryCode>";
    if (t.rate) x += "<ram:RateApplicablePercent>" + *t.rate + "</ram:RateApplicablePercent>";
    x += "</ram:ApplicableTradeTax>\n";
  }
  // Allowances and charges share one element, as in UBL, but the flag sits one level deeper in an
  // Indicator element.
  for (const DocumentAllowance& a : d.allowances)
    x += std::string("<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>") +
         (a.charge ? "true" : "false") + "</udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>" +
         a.amount + "</ram:ActualAmount><ram:Reason>" + a.reason + "</ram:Reason>" +
         cii_trade_tax("CategoryTradeTax", a.category, a.rate) + "</ram:SpecifiedTradeAllowanceCharge>\n";
  // The due date is a real date here for credit notes as well, in contrast to UBL, where it moves
  // to the payment means.
  x += "<ram:SpecifiedTradePaymentTerms>" + cii_date("DueDateDateTime", d.due_date) +
       "</ram:SpecifiedTradePaymentTerms>\n<ram:SpecifiedTradeSettlementHeaderMonetarySummation>" +
       "<ram:LineTotalAmount>" + d.line_total + "</ram:LineTotalAmount>";
  // CII puts the total of the charges before that of the allowances, again the other way round
  // than UBL.
  if (d.charge_total) x += "<ram:ChargeTotalAmount>" + *d.charge_total + "</ram:ChargeTotalAmount>";
  if (d.allowance_total)
    x += "<ram:AllowanceTotalAmount>" + *d.allowance_total + "</ram:AllowanceTotalAmount>";
  // Within this summation the tax total carries a currency, because it can occur twice; the other
  // amounts are written without one.
  x += "<ram:TaxBasisTotalAmount>" + d.tax_exclusive + "</ram:TaxBasisTotalAmount>" +
       "<ram:TaxTotalAmount currencyID=\"" + d.currency + "\">" + d.tax_total + "</ram:TaxTotalAmount>";
  // The second tax total is told apart from the first only by its currency, so it makes sense only
  // for a document in another currency than EUR.
  if (d.vat_total_eur)
    x += "<ram:TaxTotalAmount currencyID=\"EUR\">" + *d.vat_total_eur + "</ram:TaxTotalAmount>";
  // The rounding stands before the gross amount and the prepaid sum after it, while UBL keeps both
  // together just ahead of the payable amount.
  if (d.rounding) x += "<ram:RoundingAmount>" + *d.rounding + "</ram:RoundingAmount>";
  x += "<ram:GrandTotalAmount>" + d.tax_inclusive + "</ram:GrandTotalAmount>";
  if (d.prepaid) x += "<ram:TotalPrepaidAmount>" + *d.prepaid + "</ram:TotalPrepaidAmount>";
  x += "<ram:DuePayableAmount>" + d.payable + "</ram:DuePayableAmount>" +
       "</ram:SpecifiedTradeSettlementHeaderMonetarySummation>\n";
  // The reference to an earlier invoice closes the settlement in CII, whereas UBL names it near
  // the top, before the parties.
  if (d.referenced_invoice)
    x += "<ram:InvoiceReferencedDocument><ram:IssuerAssignedID>" + *d.referenced_invoice +
         "</ram:IssuerAssignedID></ram:InvoiceReferencedDocument>\n";
  return x +
         "</ram:ApplicableHeaderTradeSettlement>\n</rsm:SupplyChainTradeTransaction>\n"
         "</rsm:CrossIndustryInvoice>\n";
}

}  // namespace moraven::intake::testing_support
