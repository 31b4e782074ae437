// The ZUGFeRD / Factur-X invoice data (CII, profile EN 16931).

import { checkDocument, checkEInvoice } from "./checks";
import { countryCode } from "./countries";
import type { Address, InvoiceData } from "./model";
import { fillTextPlaceholders, hasExpectedServiceDate } from "./texts";
import { documentTotals, isMarginLine, lineAmount, lineDiscount, prepaidAmount } from "./totals";
import { documentNotes, firstFailure, taxIdentifiers } from "./ubl";
import {
  compactIban, element, exemptionCode, exemptionText, groupCategory, isCredit, lineCategory, parent, paymentMeansCode,
  paymentTermsText, typeCode, unitCode, when, xmlAmount, xmlDecimal,
} from "./xml";

export const CII_GUIDELINE = "urn:cen.eu:en16931:2017";

const dateTime = (name: string, iso: string) =>
  parent(name, element("udt:DateTimeString", iso.replace(/-/g, ""), { format: "102" }));

function tradeAddress(address: Address): string {
  return parent(
    "ram:PostalTradeAddress",
    when(address.postalCode.trim() !== "", () => element("ram:PostcodeCode", address.postalCode)),
    element("ram:LineOne", address.street),
    element("ram:CityName", address.city),
    element("ram:CountryID", countryCode(address.country) ?? ""),
  );
}

export function buildZugferdCii(document: InvoiceData, extraNote: string | undefined, category: string): string {
  firstFailure([...checkDocument(document), ...checkEInvoice(document, "ZUGFeRD", category)]);
  const totals = documentTotals(document);
  const credit = isCredit(document);
  const currency = document.currency;
  const standard = document.taxMode === "standard";
  const { profile, recipient } = document;
  const { sellerVatId, buyerVatId, taxNumber } = taxIdentifiers(document);
  const notes = documentNotes(document, extraNote);
  const expected = hasExpectedServiceDate(document);
  const prepaid = prepaidAmount(document);
  const note = (text: string) => parent("ram:IncludedNote", element("ram:Content", text));

  const items = document.lines.map((line, index) => {
    const code = lineCategory(document, line, category);
    const discount = lineDiscount(line);
    return parent(
      "ram:IncludedSupplyChainTradeLineItem",
      parent("ram:AssociatedDocumentLineDocument", element("ram:LineID", String(index + 1))),
      parent("ram:SpecifiedTradeProduct", element("ram:Name", line.description), when(line.details.trim() !== "", () => element("ram:Description", line.details))),
      parent("ram:SpecifiedLineTradeAgreement", parent("ram:NetPriceProductTradePrice", element("ram:ChargeAmount", xmlDecimal(line.unitPrice)))),
      parent("ram:SpecifiedLineTradeDelivery", element("ram:BilledQuantity", xmlDecimal(line.quantity), { unitCode: unitCode(line.unit) })),
      parent(
        "ram:SpecifiedLineTradeSettlement",
        parent(
          "ram:ApplicableTradeTax",
          element("ram:TypeCode", "VAT"),
          element("ram:CategoryCode", code),
          when(code !== "O", () => element("ram:RateApplicablePercent", standard && !isMarginLine(document, line) ? xmlDecimal(line.vatRate) : "0")),
        ),
        when(discount.amount !== 0, () =>
          parent(
            "ram:SpecifiedTradeAllowanceCharge",
            parent("ram:ChargeIndicator", element("udt:Indicator", "false")),
            element("ram:CalculationPercent", xmlDecimal(line.discountPercent)),
            element("ram:BasisAmount", xmlAmount(discount.base)),
            element("ram:ActualAmount", xmlAmount(discount.amount)),
            element("ram:Reason", "Rabatt"),
          ),
        ),
        parent("ram:SpecifiedTradeSettlementLineMonetarySummation", element("ram:LineTotalAmount", xmlAmount(lineAmount(line)))),
      ),
    );
  });

  const agreement = parent(
    "ram:ApplicableHeaderTradeAgreement",
    when(document.buyerReference.trim() !== "", () => element("ram:BuyerReference", document.buyerReference)),
    parent(
      "ram:SellerTradeParty",
      when((sellerVatId || taxNumber || profile.vatId.trim()) !== "", () => element("ram:ID", sellerVatId || taxNumber || profile.vatId.trim())),
      element("ram:Name", profile.sender.name),
      parent(
        "ram:DefinedTradeContact",
        element("ram:PersonName", profile.sender.name),
        when(profile.phone.trim() !== "", () => parent("ram:TelephoneUniversalCommunication", element("ram:CompleteNumber", profile.phone))),
        when(profile.email.trim() !== "", () => parent("ram:EmailURIUniversalCommunication", element("ram:URIID", profile.email))),
      ),
      tradeAddress(profile.sender),
      when(profile.email.trim() !== "", () => parent("ram:URIUniversalCommunication", element("ram:URIID", profile.email, { schemeID: "EM" }))),
      when(taxNumber !== "", () => parent("ram:SpecifiedTaxRegistration", element("ram:ID", taxNumber, { schemeID: "FC" }))),
      when(sellerVatId !== "", () => parent("ram:SpecifiedTaxRegistration", element("ram:ID", sellerVatId, { schemeID: "VA" }))),
    ),
    parent(
      "ram:BuyerTradeParty",
      element("ram:Name", recipient.name),
      when(recipient.contactName.trim() !== "", () => parent("ram:DefinedTradeContact", element("ram:PersonName", recipient.contactName.trim()))),
      tradeAddress(recipient),
      when(recipient.email.trim() !== "", () => parent("ram:URIUniversalCommunication", element("ram:URIID", recipient.email, { schemeID: "EM" }))),
      when(buyerVatId !== "", () => parent("ram:SpecifiedTaxRegistration", element("ram:ID", buyerVatId, { schemeID: "VA" }))),
    ),
  );

  const delivery = parent(
    "ram:ApplicableHeaderTradeDelivery",
    when(document.taxMode === "intra-eu-supply", () => parent("ram:ShipToTradeParty", element("ram:Name", recipient.name), tradeAddress(recipient))),
    when(!expected, () => parent("ram:ActualDeliverySupplyChainEvent", dateTime("ram:OccurrenceDateTime", document.serviceDate))),
  );

  const terms = paymentTermsText(document);
  const taxes = totals.taxGroups.map((group) => {
    const code = groupCategory(document, group, category);
    return parent(
      "ram:ApplicableTradeTax",
      element("ram:CalculatedAmount", xmlAmount(group.tax)),
      element("ram:TypeCode", "VAT"),
      element("ram:ExemptionReason", exemptionText(document, group.margin === true)),
      element("ram:BasisAmount", xmlAmount(group.net)),
      element("ram:CategoryCode", code),
      element("ram:ExemptionReasonCode", exemptionCode(code, group.margin === true)),
      element("ram:RateApplicablePercent", standard ? xmlDecimal(group.rate) : "0"),
    );
  });
  const settlement = parent(
    "ram:ApplicableHeaderTradeSettlement",
    element("ram:PaymentReference", document.invoiceNumber),
    when(document.vatAmountEur !== undefined, () => element("ram:TaxCurrencyCode", "EUR")),
    element("ram:InvoiceCurrencyCode", currency),
    parent(
      "ram:SpecifiedTradeSettlementPaymentMeans",
      element("ram:TypeCode", paymentMeansCode(document)),
      when(!credit, () => parent("ram:PayeePartyCreditorFinancialAccount", element("ram:IBANID", compactIban(profile.iban)))),
      when(!credit && profile.bic.trim() !== "", () => parent("ram:PayeeSpecifiedCreditorFinancialInstitution", element("ram:BICID", compactIban(profile.bic)))),
    ),
    ...taxes,
    when(expected, () => parent("ram:BillingSpecifiedPeriod", dateTime("ram:StartDateTime", document.serviceDate), dateTime("ram:EndDateTime", document.serviceDate))),
    parent("ram:SpecifiedTradePaymentTerms", when(terms !== "", () => element("ram:Description", terms)), when(!credit, () => dateTime("ram:DueDateDateTime", document.dueDate))),
    parent(
      "ram:SpecifiedTradeSettlementHeaderMonetarySummation",
      element("ram:LineTotalAmount", xmlAmount(totals.net)),
      element("ram:ChargeTotalAmount", "0.00"),
      element("ram:AllowanceTotalAmount", "0.00"),
      element("ram:TaxBasisTotalAmount", xmlAmount(totals.net)),
      element("ram:TaxTotalAmount", xmlAmount(totals.tax), { currencyID: currency }),
      when(document.vatAmountEur !== undefined, () => element("ram:TaxTotalAmount", xmlAmount(Math.abs(document.vatAmountEur ?? 0)), { currencyID: "EUR" })),
      element("ram:GrandTotalAmount", xmlAmount(totals.gross)),
      when(prepaid !== 0, () => element("ram:TotalPrepaidAmount", xmlAmount(prepaid))),
      element("ram:DuePayableAmount", xmlAmount(totals.gross - prepaid)),
    ),
    when(credit, () => parent("ram:InvoiceReferencedDocument", element("ram:IssuerAssignedID", document.referenceInvoiceNumber))),
  );

  return [
    '<?xml version="1.0" encoding="UTF-8"?>\n',
    '<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100" xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100" xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">',
    parent("rsm:ExchangedDocumentContext", parent("ram:GuidelineSpecifiedDocumentContextParameter", element("ram:ID", CII_GUIDELINE))),
    parent(
      "rsm:ExchangedDocument",
      element("ram:ID", document.invoiceNumber),
      element("ram:TypeCode", typeCode(document)),
      dateTime("ram:IssueDateTime", document.issueDate),
      when(document.introText.trim() !== "", () => note(document.introText)),
      when(document.closingText.trim() !== "", () => note(fillTextPlaceholders(document.closingText, document))),
      ...notes.fields.map(note),
      when(notes.deductions !== "", () => note(notes.deductions)),
      when(notes.extra !== "", () => note(notes.extra)),
    ),
    parent("rsm:SupplyChainTradeTransaction", ...items, agreement, delivery, settlement),
    "</rsm:CrossIndustryInvoice>",
  ].join("");
}

