// The XRechnung invoice in the UBL syntax (Invoice or CreditNote).

import { checkDocument, checkXRechnung } from "./checks";
import { countryCode } from "./countries";
import { customFieldNotes } from "./fields";
import type { Address, InvoiceData } from "./model";
import { advanceNote, fillTextPlaceholders, isThirdCountryReverseCharge, tradeInNote } from "./texts";
import { documentTotals, isMarginLine, lineAmount, lineDiscount, prepaidAmount } from "./totals";
import {
  compactIban, element, exemptionCode, exemptionText, groupCategory, isCredit, lineCategory, parent, paymentMeansCode,
  paymentTermsText, typeCode, unitCode, when, xmlAmount, xmlDecimal,
} from "./xml";

export const XRECHNUNG_CUSTOMIZATION = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
export const BILLING_PROFILE = "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0";

/** A failed test: its text is the first message, ready to show. */
export class DocumentCheckError extends Error {}

export function firstFailure(messages: string[]): void {
  if (messages.length > 0) throw new DocumentCheckError(messages[0]);
}

/** The notes that open an e-invoice: intro and closing, custom fields, deductions, the extra note. */
export function documentNotes(document: InvoiceData, extraNote: string | undefined) {
  const texts = [document.introText, document.closingText].map((text) => fillTextPlaceholders(text, document).trim()).filter(Boolean);
  const deductions = [advanceNote(document), tradeInNote(document)].filter(Boolean).join(" ");
  return { texts, fields: customFieldNotes(document), deductions, extra: extraNote?.trim() ? extraNote : "" };
}

/** Seller and buyer VAT IDs as e-invoices state them: none for services outside the EU. */
export function taxIdentifiers(document: InvoiceData) {
  const thirdCountry = isThirdCountryReverseCharge(document);
  const sellerVatId = thirdCountry ? "" : document.profile.vatId.trim();
  const buyerVatId = thirdCountry ? "" : document.recipient.vatId.trim();
  return { sellerVatId, buyerVatId, taxNumber: document.profile.taxNumber.trim() };
}

function postalAddress(name: string, address: Address): string {
  return parent(
    name,
    element("cbc:StreetName", address.street),
    element("cbc:CityName", address.city),
    element("cbc:PostalZone", address.postalCode),
    parent("cac:Country", element("cbc:IdentificationCode", countryCode(address.country) ?? "")),
  );
}

export function buildXRechnungUbl(document: InvoiceData, extraNote: string | undefined, category: string): string {
  firstFailure([...checkDocument(document), ...checkXRechnung(document, category)]);
  const totals = documentTotals(document);
  const credit = isCredit(document);
  const root = credit ? "CreditNote" : "Invoice";
  const currency = document.currency;
  const money = (name: string, value: number, currencyId = currency) => element(name, xmlAmount(value), { currencyID: currencyId });
  const { sellerVatId, buyerVatId, taxNumber } = taxIdentifiers(document);
  const sellerId = sellerVatId || taxNumber;
  const { profile, recipient } = document;
  const notes = documentNotes(document, extraNote);
  const prepaid = prepaidAmount(document);
  const standard = document.taxMode === "standard";

  const supplier = parent(
    "cac:AccountingSupplierParty",
    parent(
      "cac:Party",
      element("cbc:EndpointID", profile.email.trim(), { schemeID: "EM" }),
      parent("cac:PartyIdentification", element("cbc:ID", sellerId || profile.vatId.trim())),
      parent("cac:PartyName", element("cbc:Name", profile.sender.name)),
      postalAddress("cac:PostalAddress", profile.sender),
      when(sellerId !== "", () =>
        parent("cac:PartyTaxScheme", element("cbc:CompanyID", sellerId), parent("cac:TaxScheme", element("cbc:ID", sellerVatId ? "VAT" : "FC"))),
      ),
      parent("cac:PartyLegalEntity", element("cbc:RegistrationName", profile.sender.name)),
      parent("cac:Contact", element("cbc:Name", profile.sender.name), element("cbc:Telephone", profile.phone), element("cbc:ElectronicMail", profile.email)),
    ),
  );
  const customer = parent(
    "cac:AccountingCustomerParty",
    parent(
      "cac:Party",
      element("cbc:EndpointID", recipient.email.trim(), { schemeID: "EM" }),
      postalAddress("cac:PostalAddress", recipient),
      when(buyerVatId !== "", () => parent("cac:PartyTaxScheme", element("cbc:CompanyID", buyerVatId), parent("cac:TaxScheme", element("cbc:ID", "VAT")))),
      parent("cac:PartyLegalEntity", element("cbc:RegistrationName", recipient.name)),
      when(recipient.contactName.trim() !== "", () => parent("cac:Contact", element("cbc:Name", recipient.contactName.trim()))),
    ),
  );
  const paymentMeans = parent(
    "cac:PaymentMeans",
    element("cbc:PaymentMeansCode", paymentMeansCode(document)),
    element("cbc:PaymentID", document.invoiceNumber),
    when(!credit, () =>
      parent(
        "cac:PayeeFinancialAccount",
        element("cbc:ID", compactIban(profile.iban)),
        when(profile.bic.trim() !== "", () => parent("cac:FinancialInstitutionBranch", element("cbc:ID", compactIban(profile.bic)))),
      ),
    ),
  );
  const terms = paymentTermsText(document);
  const subtotals = totals.taxGroups.map((group) => {
    const code = groupCategory(document, group, category);
    const reasonCode = exemptionCode(code, group.margin === true);
    const reason = exemptionText(document, group.margin === true);
    return parent(
      "cac:TaxSubtotal",
      money("cbc:TaxableAmount", group.net),
      money("cbc:TaxAmount", group.tax),
      parent(
        "cac:TaxCategory",
        element("cbc:ID", code),
        element("cbc:Percent", standard ? xmlDecimal(group.rate) : "0"),
        element("cbc:TaxExemptionReasonCode", reasonCode),
        element("cbc:TaxExemptionReason", reason),
        parent("cac:TaxScheme", element("cbc:ID", "VAT")),
      ),
    );
  });
  const lines = document.lines.map((line, index) => {
    const code = lineCategory(document, line, category);
    const discount = lineDiscount(line);
    const margin = isMarginLine(document, line);
    return parent(
      credit ? "cac:CreditNoteLine" : "cac:InvoiceLine",
      element("cbc:ID", String(index + 1)),
      element(credit ? "cbc:CreditedQuantity" : "cbc:InvoicedQuantity", xmlDecimal(line.quantity), { unitCode: unitCode(line.unit) }),
      money("cbc:LineExtensionAmount", lineAmount(line)),
      when(discount.amount !== 0, () =>
        parent(
          "cac:AllowanceCharge",
          element("cbc:ChargeIndicator", "false"),
          element("cbc:AllowanceChargeReason", "Rabatt"),
          element("cbc:MultiplierFactorNumeric", xmlDecimal(line.discountPercent)),
          money("cbc:Amount", discount.amount),
          money("cbc:BaseAmount", discount.base),
        ),
      ),
      parent(
        "cac:Item",
        when(line.details.trim() !== "", () => element("cbc:Description", line.details)),
        element("cbc:Name", line.description),
        parent(
          "cac:ClassifiedTaxCategory",
          element("cbc:ID", code),
          when(code !== "O", () => element("cbc:Percent", !standard || margin ? "0" : xmlDecimal(line.vatRate))),
          parent("cac:TaxScheme", element("cbc:ID", "VAT")),
        ),
      ),
      parent("cac:Price", money("cbc:PriceAmount", line.unitPrice)),
    );
  });

  const namespace = `urn:oasis:names:specification:ubl:schema:xsd:${root}-2`;
  return [
    '<?xml version="1.0" encoding="UTF-8"?>\n',
    `<ubl:${root} xmlns:ubl="${namespace}" xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">`,
    element("cbc:CustomizationID", XRECHNUNG_CUSTOMIZATION),
    element("cbc:ProfileID", BILLING_PROFILE),
    element("cbc:ID", document.invoiceNumber),
    element("cbc:IssueDate", document.issueDate),
    when(!credit, () => element("cbc:DueDate", document.dueDate)),
    element(credit ? "cbc:CreditNoteTypeCode" : "cbc:InvoiceTypeCode", typeCode(document)),
    when(notes.texts.length > 0, () => element("cbc:Note", notes.texts.join(" "))),
    ...notes.fields.map((note) => element("cbc:Note", note)),
    when(notes.deductions !== "", () => element("cbc:Note", notes.deductions)),
    when(notes.extra !== "", () => element("cbc:Note", notes.extra)),
    element("cbc:DocumentCurrencyCode", currency),
    when(document.vatAmountEur !== undefined, () => element("cbc:TaxCurrencyCode", "EUR")),
    element("cbc:BuyerReference", document.buyerReference),
    parent("cac:InvoicePeriod", element("cbc:StartDate", document.serviceDate), element("cbc:EndDate", document.serviceDate)),
    when(credit, () => parent("cac:BillingReference", parent("cac:InvoiceDocumentReference", element("cbc:ID", document.referenceInvoiceNumber)))),
    supplier,
    customer,
    when(document.taxMode === "intra-eu-supply", () => parent("cac:Delivery", parent("cac:DeliveryLocation", postalAddress("cac:Address", recipient)))),
    paymentMeans,
    when(terms !== "", () => parent("cac:PaymentTerms", element("cbc:Note", terms))),
    parent("cac:TaxTotal", money("cbc:TaxAmount", totals.tax), ...subtotals),
    when(document.vatAmountEur !== undefined, () => parent("cac:TaxTotal", money("cbc:TaxAmount", Math.abs(document.vatAmountEur ?? 0), "EUR"))),
    parent(
      "cac:LegalMonetaryTotal",
      money("cbc:LineExtensionAmount", totals.net),
      money("cbc:TaxExclusiveAmount", totals.net),
      money("cbc:TaxInclusiveAmount", totals.gross),
      when(prepaid !== 0, () => money("cbc:PrepaidAmount", prepaid)),
      money("cbc:PayableAmount", totals.gross - prepaid),
    ),
    ...lines,
    `</ubl:${root}>`,
  ].join("");
}
