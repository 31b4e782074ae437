// UN/CEFACT Cross Industry Invoices (the syntax of ZUGFeRD, Factur-X and
// XRechnung in CII). Every date is the DateTimeString of its date element.

#include "i18n/translate.hpp"
#include "invoice_import/reading_rules.hpp"
#include "invoice_import/syntax_readers.hpp"

namespace moraven::invoice_import {

namespace {

using xml::XmlElement;

std::optional<std::string> cii_date(const XmlElement* date_element) {
  return compact_date_of(descendant_text(date_element, "DateTimeString"));
}

// The party's tax registration of the scheme ("VA" VAT id, "FC" tax number),
// judged by the first ID of each registration.
std::optional<std::string> cii_party_tax_registration(const XmlElement* party, std::string_view scheme) {
  if (party == nullptr) return std::nullopt;
  for (const XmlElement* registration : descendants_named(*party, "SpecifiedTaxRegistration")) {
    const XmlElement* id = registration->first_child("ID");
    // The scheme is compared exactly, case included. The first match ends the search, even if its
    // text turns out to be empty.
    if (id != nullptr && id->attribute("schemeID") == scheme) return element_text(id);
  }
  return std::nullopt;
}

// The header's own taxes come first and those of allowances and charges after them, wherever they
// stand in the document. read_cii_invoice relies on this order when it takes the rate and tax case
// from the front.
std::vector<const XmlElement*> collect_cii_tax_categories(const XmlElement* settlement) {
  std::vector<const XmlElement*> categories = children_named(settlement, "ApplicableTradeTax");
  for (const XmlElement* charge : children_named(settlement, "SpecifiedTradeAllowanceCharge"))
    for (const XmlElement* category : children_named(charge, "CategoryTradeTax"))
      categories.push_back(category);
  return categories;
}

// Covers the header taxes alone, not the categories of allowances and charges. The sign goes on
// both amounts but not on the rate, so a credit note keeps 19 % as 19.
std::vector<TaxBreakdownEntry> tax_breakdown(const XmlElement* settlement, double sign) {
  std::vector<TaxBreakdownEntry> breakdown;
  for (const XmlElement* tax : children_named(settlement, "ApplicableTradeTax"))
    breakdown.push_back({.rate = child_amount(tax, "RateApplicablePercent"),
                         .taxable_amount = times_sign(child_amount(tax, "BasisAmount"), sign),
                         .tax_amount = times_sign(child_amount(tax, "CalculatedAmount"), sign),
                         .category_code = child_text(tax, "CategoryCode")});
  return breakdown;
}

// The sum of the breakdown's tax amounts, when every entry states one.
std::optional<double> breakdown_tax_sum(const std::vector<TaxBreakdownEntry>& breakdown) {
  // No entries means the VAT is unknown, which must not be reported as 0.
  if (breakdown.empty()) return std::nullopt;
  double sum = 0;
  for (const TaxBreakdownEntry& entry : breakdown) {
    // A partial sum would pass for the full VAT: with 19 and a missing 3.50 it would say 19
    // instead of 22.5.
    if (!entry.tax_amount) return std::nullopt;
    sum += *entry.tax_amount;
  }
  return sum;
}

// The net amount and the rate are looked up inside their own container element, so an element of
// the same name elsewhere in the line is not picked up. An unusable quantity or net amount comes
// back as an error from read_line.
Result<ImportedEInvoiceLine> read_cii_line(const XmlElement& line, double sign) {
  return read_line(
      {.quantity = find_descendant(line, "BilledQuantity"),
       .item = find_descendant(line, "SpecifiedTradeProduct"),
       .net_amount = find_descendant(find_descendant(line, "SpecifiedTradeSettlementLineMonetarySummation"),
                                     "LineTotalAmount"),
       .vat_rate = find_descendant(find_descendant(line, "ApplicableTradeTax"), "RateApplicablePercent"),
       .line_id = descendant_text(find_descendant(line, "AssociatedDocumentLineDocument"), "LineID")},
      sign);
}

}  // namespace

// Fields the document lacks stay empty here; the errors that end the reading come from the EUR VAT
// total and from the lines. The order matters: the type code gives the sign for the amounts, the
// currencies are needed to choose among the VAT totals, and net and VAT must be set before the
// gross amount can fall back on them.
Result<EInvoiceReading> read_cii_invoice(const XmlElement& root, std::string_view source) {
  EInvoiceReading reading;
  ImportedEInvoice& invoice = reading.invoice;

  const XmlElement* document = find_descendant(root, "ExchangedDocument");
  invoice.type_code = child_text(document, "TypeCode");
  const double sign = credit_note_sign(false, invoice.type_code);
  const XmlElement* settlement = find_descendant(root, "ApplicableHeaderTradeSettlement");
  const std::vector<const XmlElement*> categories = collect_cii_tax_categories(settlement);
  invoice.tax_breakdown = tax_breakdown(settlement, sign);
  const XmlElement* totals = find_descendant(settlement, "SpecifiedTradeSettlementHeaderMonetarySummation");
  // Upper case lets a currency written as "eur" match "EUR" in the later comparisons; a missing
  // code stays missing.
  invoice.currency = descendant_text(settlement, "InvoiceCurrencyCode").transform(ascii_upper);
  reading.tax_currency = child_text(settlement, "TaxCurrencyCode").transform(ascii_upper);

  if (totals != nullptr)
    invoice.net_amount =
        times_sign(element_amount(find_descendant(totals, "TaxBasisTotalAmount")).or_else([&] {
          // Without a tax basis total the sum of the lines stands in for the net amount.
          return element_amount(find_descendant(totals, "LineTotalAmount"));
        }),
                   sign);
  const std::vector<const XmlElement*> vat_totals = children_named(totals, "TaxTotalAmount");
  // The document may state the VAT in two currencies, so the total is chosen by the invoice
  // currency.
  invoice.vat_amount = vat_total_in_currency(vat_totals, invoice.currency, sign);
  // The breakdown amounts already carry the sign, so it must not be applied a second time.
  if (!invoice.vat_amount) invoice.vat_amount = breakdown_tax_sum(invoice.tax_breakdown);

  const XmlElement* billing_period =
      settlement == nullptr ? nullptr : settlement->first_child("BillingSpecifiedPeriod");
  // A billing period takes precedence over the delivery date: with a delivery on 2024-02-26 and a
  // period from 2024-02-01 to 2024-02-29, the service date becomes 2024-02-01.
  const ServicePeriod period = service_period(
      cii_date(find_descendant(find_descendant(root, "ApplicableHeaderTradeDelivery"), "OccurrenceDateTime")),
      cii_date(find_descendant(billing_period, "StartDateTime")),
      cii_date(find_descendant(billing_period, "EndDateTime")));
  invoice.service_date = period.service_date;
  invoice.service_end_date = period.service_end_date;

  const XmlElement* seller = find_descendant(root, "SellerTradeParty");
  invoice.seller_name = descendant_text(seller, "Name");
  invoice.seller_vat_id = cii_party_tax_registration(seller, "VA");
  invoice.seller_country =
      child_text(seller == nullptr ? nullptr : seller->first_child("PostalTradeAddress"), "CountryID");
  invoice.seller_tax_number = cii_party_tax_registration(seller, "FC");
  const XmlElement* buyer = find_descendant(root, "BuyerTradeParty");
  invoice.buyer_name = descendant_text(buyer, "Name");
  invoice.buyer_vat_id = cii_party_tax_registration(buyer, "VA");
  invoice.tax_representative_vat_id =
      cii_party_tax_registration(find_descendant(root, "SellerTaxRepresentativeTradeParty"), "VA");
  invoice.referenced_invoice_number =
      child_text(settlement == nullptr ? nullptr : settlement->first_child("InvoiceReferencedDocument"),
                 "IssuerAssignedID");

  if (totals != nullptr) {
    // Both amounts are kept as the document states them, without the credit note sign.
    invoice.prepaid_amount = element_amount(find_descendant(totals, "TotalPrepaidAmount"));
    invoice.payable_amount = element_amount(find_descendant(totals, "DuePayableAmount"));
  }
  invoice.invoice_number = child_text(document, "ID");
  invoice.invoice_date = cii_date(find_descendant(document, "IssueDateTime"));
  invoice.due_date = cii_date(find_descendant(settlement, "DueDateDateTime"));

  // Needs the tax currency read above. An EUR total that is stated twice ends the reading with an
  // error, even if both give the same amount.
  invoice.vat_amount_eur = TRY(eur_vat_total(vat_totals, invoice.currency, reading.tax_currency, sign));

  // Guards front(), which must not be called on an empty vector. With several rates the first one
  // is taken, so a document with 19 and 7 gives 19 here.
  if (!categories.empty()) {
    invoice.vat_rate = element_amount(find_descendant(categories.front(), "RateApplicablePercent"));
    invoice.tax_case = tax_case_of_category(categories.front(), "CategoryCode");
  }
  // A category without a rate is kept with an empty rate, as with a reverse charge entry "AE" that
  // states none.
  for (const XmlElement* category : categories)
    invoice.tax_categories.push_back(
        {.category_code = child_text(category, "CategoryCode"),
         .rate = element_amount(find_descendant(category, "RateApplicablePercent"))});

  if (totals != nullptr)
    invoice.gross_amount =
        times_sign(element_amount(find_descendant(totals, "GrandTotalAmount")).or_else([&] {
          // The payable amount is used as it stands, with nothing added for a prepayment: 172.50
          // less 50 prepaid is stated as 122.50, and 122.5 becomes the gross amount.
          return element_amount(find_descendant(totals, "DuePayableAmount"));
        }),
                   sign);
  // Last resort when neither total is present, for example 150 + 22.5 = 172.5. Both parts are
  // signed already.
  if (!invoice.gross_amount && invoice.net_amount && invoice.vat_amount)
    invoice.gross_amount = *invoice.net_amount + *invoice.vat_amount;

  // The first line that cannot be read fails the whole invoice, so no invoice is returned with
  // lines left out.
  for (const XmlElement* line : descendants_named(root, "IncludedSupplyChainTradeLineItem"))
    invoice.lines.push_back(TRY(read_cii_line(*line, sign)));
  // Stored separately even when the net amount above was taken from the same element.
  if (totals != nullptr)
    invoice.line_total = times_sign(element_amount(find_descendant(totals, "LineTotalAmount")), sign);
  invoice.source = std::string(source);
  return reading;
}

}  // namespace moraven::invoice_import
