// UBL 2.1 invoices and credit notes (the syntax of XRechnung in UBL).

#include "i18n/translate.hpp"
#include "invoice_import/reading_rules.hpp"
#include "invoice_import/syntax_readers.hpp"

namespace moraven::invoice_import {

namespace {

using xml::XmlElement;

// The first element among `parents`' children of that name that has a child `child`.
const XmlElement* first_child_having(const XmlElement& root, std::string_view parent,
                                     std::string_view child) {
  // Elements without that child are passed over, so a PaymentMeans that holds only a code does not
  // hide a later one with a due date.
  for (const XmlElement* element : children_named(&root, parent))
    if (element->first_child(child) != nullptr) return element;
  return nullptr;
}

std::optional<std::string> party_name(const XmlElement* party) {
  // The registered name goes before the trading name: the test invoice states both, and "Muster
  // GmbH" is taken over "Muster Shop".
  if (auto legal = descendant_text(find_descendant(party, "PartyLegalEntity"), "RegistrationName"))
    return legal;
  return descendant_text(find_descendant(party, "PartyName"), "Name");
}

// The CompanyID of the party's first tax scheme whose scheme id is "VAT"
// (`vat`) or is stated and anything else (not `vat`).
std::optional<std::string> party_company_id(const XmlElement* party, bool vat) {
  // descendants_named takes a reference, so a missing party has to be turned away first.
  if (party == nullptr) return std::nullopt;
  for (const XmlElement* scheme : descendants_named(*party, "PartyTaxScheme")) {
    const std::optional<std::string> id = child_text(find_descendant(scheme, "TaxScheme"), "ID");
    // A scheme without an id matches neither way of asking. The first match settles the answer
    // even if it has no CompanyID; later schemes are not tried. With VAT and FC schemes present,
    // `vat` picks the first and its opposite picks the FC number.
    if (id && (*id == "VAT") == vat) return child_text(scheme, "CompanyID");
  }
  return std::nullopt;
}

std::optional<std::string> party_country(const XmlElement* party) {
  // Follows the exact path Party, PostalAddress, Country. The first address that has a Country
  // decides, whether or not a code stands in it.
  for (const XmlElement* inner : children_named(party, "Party"))
    for (const XmlElement* address : children_named(inner, "PostalAddress"))
      if (const XmlElement* country = address->first_child("Country"))
        return child_text(country, "IdentificationCode");
  return std::nullopt;
}

std::optional<std::string> referenced_invoice(const XmlElement& root) {
  // A billing reference of another kind is skipped; the first with an InvoiceDocumentReference
  // gives the number.
  for (const XmlElement* billing : children_named(&root, "BillingReference"))
    if (const XmlElement* reference = billing->first_child("InvoiceDocumentReference"))
      return child_text(reference, "ID");
  return std::nullopt;
}

std::optional<std::string> tax_representative_vat_id(const XmlElement& root) {
  const XmlElement* party = find_descendant(root, "TaxRepresentativeParty");
  if (party == nullptr) return std::nullopt;
  // Unlike party_company_id this does not look at the scheme id: the first scheme that has a
  // CompanyID counts, even one without a TaxScheme.
  for (const XmlElement* scheme : descendants_named(*party, "PartyTaxScheme"))
    if (scheme->first_child("CompanyID") != nullptr) return child_text(scheme, "CompanyID");
  return std::nullopt;
}

// Every TaxTotal's first TaxAmount, in order.
std::vector<const XmlElement*> vat_totals(const XmlElement& root) {
  std::vector<const XmlElement*> totals;
  // Only direct children are taken, so the TaxAmount inside a TaxSubtotal is not mistaken for a
  // total. An invoice in USD with its VAT restated in EUR gives two elements here.
  for (const XmlElement* total : children_named(&root, "TaxTotal"))
    if (const XmlElement* amount = total->first_child("TaxAmount")) totals.push_back(amount);
  return totals;
}

std::vector<const XmlElement*> tax_category_elements(const XmlElement& root) {
  // Categories of the VAT totals come before those of allowances and charges. The order matters
  // because read_ubl_invoice takes the invoice's rate and tax case from the first one.
  std::vector<const XmlElement*> categories;
  for (const XmlElement* total : children_named(&root, "TaxTotal"))
    for (const XmlElement* subtotal : children_named(total, "TaxSubtotal"))
      for (const XmlElement* category : children_named(subtotal, "TaxCategory"))
        categories.push_back(category);
  for (const XmlElement* charge : children_named(&root, "AllowanceCharge"))
    for (const XmlElement* category : children_named(charge, "TaxCategory")) categories.push_back(category);
  return categories;
}

std::vector<TaxBreakdownEntry> tax_breakdown(const XmlElement& root, double sign) {
  std::vector<TaxBreakdownEntry> breakdown;
  for (const XmlElement* total : children_named(&root, "TaxTotal"))
    for (const XmlElement* subtotal : children_named(total, "TaxSubtotal")) {
      const XmlElement* category = subtotal->first_child("TaxCategory");
      // The rate keeps its sign while both amounts take the document's: 200.00 and 38.00 at 19
      // become -200 and -38 at 19 on a credit note.
      breakdown.push_back({.rate = element_amount(find_descendant(category, "Percent")),
                           .taxable_amount = times_sign(child_amount(subtotal, "TaxableAmount"), sign),
                           .tax_amount = times_sign(child_amount(subtotal, "TaxAmount"), sign),
                           .category_code = child_text(category, "ID")});
    }
  return breakdown;
}

Result<ImportedEInvoiceLine> read_ubl_line(const XmlElement& line, bool credit_note_root, double sign) {
  // The quantity's element name follows the root and not the sign, since an Invoice root with a
  // credit-note type code still has InvoicedQuantity. The line id is read as a direct child
  // because the tax category below the line has an ID as well.
  return read_line(
      {.quantity = find_descendant(line, credit_note_root ? "CreditedQuantity" : "InvoicedQuantity"),
       .item = find_descendant(line, "Item"),
       .net_amount = find_descendant(line, "LineExtensionAmount"),
       .vat_rate = find_descendant(find_descendant(line, "ClassifiedTaxCategory"), "Percent"),
       .line_id = child_text(&line, "ID")},
      sign);
}

}  // namespace

// Fills the record in an order that later steps depend on: type code before sign, sign before the
// signed amounts, both currencies before the VAT totals are chosen. Missing values mostly stay
// empty here; an error ends the reading only where TRY passes one on, for the EUR total and for a
// line.
Result<EInvoiceReading> read_ubl_invoice(const XmlElement& root, std::string_view source) {
  EInvoiceReading reading;
  ImportedEInvoice& invoice = reading.invoice;
  const bool credit_note_root = root.localName == "CreditNote";

  const XmlElement* seller = find_descendant(root, "AccountingSupplierParty");
  invoice.seller_name = party_name(seller);
  invoice.seller_vat_id = party_company_id(seller, true);
  invoice.seller_tax_number = party_company_id(seller, false);
  invoice.seller_country = party_country(seller);
  const XmlElement* buyer = find_descendant(root, "AccountingCustomerParty");
  invoice.buyer_name = party_name(buyer);
  invoice.buyer_vat_id = party_company_id(buyer, true);

  // Both names are tried whatever the root is.
  invoice.type_code =
      child_text(&root, "InvoiceTypeCode").or_else([&] { return child_text(&root, "CreditNoteTypeCode"); });
  invoice.referenced_invoice_number = referenced_invoice(root);
  const XmlElement* totals = find_descendant(root, "LegalMonetaryTotal");
  // Upper case lets a document that states "eur" compare equal to EUR in the steps below.
  invoice.currency = child_text(&root, "DocumentCurrencyCode").transform(ascii_upper);
  reading.tax_currency = child_text(&root, "TaxCurrencyCode").transform(ascii_upper);
  // Either sign of a credit note is enough, the root or the type code, so the code has to be read
  // by now.
  const double sign = credit_note_sign(credit_note_root, invoice.type_code);
  invoice.tax_breakdown = tax_breakdown(root, sign);

  if (totals != nullptr) {
    // The payable amount steps in when the inclusive amount is missing and also when it is no
    // readable number, such as "n/a".
    invoice.gross_amount =
        times_sign(element_amount(find_descendant(totals, "TaxInclusiveAmount")).or_else([&] {
          return element_amount(find_descendant(totals, "PayableAmount"));
        }),
                   sign);
    // Falls back to the sum of the lines in the same way.
    invoice.net_amount =
        times_sign(element_amount(find_descendant(totals, "TaxExclusiveAmount")).or_else([&] {
          return element_amount(find_descendant(totals, "LineExtensionAmount"));
        }),
                   sign);
  }
  invoice.vat_amount = vat_total_in_currency(vat_totals(root), invoice.currency, sign);

  // Start and end are looked up separately, so a period element with only one of the two dates
  // does not hide the other date in a further element.
  const XmlElement* delivery = first_child_having(root, "Delivery", "ActualDeliveryDate");
  const XmlElement* period_start = first_child_having(root, "InvoicePeriod", "StartDate");
  const XmlElement* period_end = first_child_having(root, "InvoicePeriod", "EndDate");
  const ServicePeriod period = service_period(compact_date_of(child_text(delivery, "ActualDeliveryDate")),
                                              compact_date_of(child_text(period_start, "StartDate")),
                                              compact_date_of(child_text(period_end, "EndDate")));
  invoice.service_date = period.service_date;
  invoice.service_end_date = period.service_end_date;

  // Only the root's own ID is the invoice number; the referenced invoice, the parties and the
  // lines have ID elements too.
  invoice.invoice_number = child_text(&root, "ID");
  invoice.invoice_date = compact_date_of(child_text(&root, "IssueDate"));
  // Asks whether DueDate is there, not whether it can be read. A date in the wrong form leaves the
  // due date empty and is not replaced by one from the payment means.
  if (root.first_child("DueDate") != nullptr)
    invoice.due_date = compact_date_of(child_text(&root, "DueDate"));
  else
    invoice.due_date = compact_date_of(
        child_text(first_child_having(root, "PaymentMeans", "PaymentDueDate"), "PaymentDueDate"));

  // Two totals in EUR beside a foreign currency end the reading, even when their amounts are
  // equal.
  invoice.vat_amount_eur = TRY(eur_vat_total(vat_totals(root), invoice.currency, reading.tax_currency, sign));

  const std::vector<const XmlElement*> categories = tax_category_elements(root);
  if (!categories.empty()) {
    invoice.vat_rate = element_amount(find_descendant(categories.front(), "Percent"));
    invoice.tax_case = tax_case_of_category(categories.front(), "ID");
  }
  // Duplicates are kept: a rate used by the VAT total and by an allowance is listed twice.
  for (const XmlElement* category : categories)
    invoice.tax_categories.push_back({.category_code = child_text(category, "ID"),
                                      .rate = element_amount(find_descendant(category, "Percent"))});

  if (totals != nullptr) {
    // Prepaid and payable are stored without the sign, so a credit note keeps a payable amount of
    // 200 beside a net of -200.
    invoice.prepaid_amount = element_amount(find_descendant(totals, "PrepaidAmount"));
    invoice.payable_amount = element_amount(find_descendant(totals, "PayableAmount"));
  }
  // Last resort, after both stated amounts failed. The parts already have their sign: 200 + 38
  // gives 238, and a credit note gives -238.
  if (!invoice.gross_amount && invoice.net_amount && invoice.vat_amount)
    invoice.gross_amount = *invoice.net_amount + *invoice.vat_amount;
  invoice.tax_representative_vat_id = tax_representative_vat_id(root);

  // The line element's name follows the root, like the quantity's. The first line that cannot be
  // read ends the whole reading.
  for (const XmlElement* line : descendants_named(root, credit_note_root ? "CreditNoteLine" : "InvoiceLine"))
    invoice.lines.push_back(TRY(read_ubl_line(*line, credit_note_root, sign)));
  if (totals != nullptr)
    invoice.line_total = times_sign(element_amount(find_descendant(totals, "LineExtensionAmount")), sign);
  invoice.source = std::string(source);
  return reading;
}

}  // namespace moraven::invoice_import
