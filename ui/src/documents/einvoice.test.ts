import { describe, expect, it } from "vitest";
import { t } from "../i18n";
import { checkDocument, checkEInvoice, eInvoiceGaps, isLeitwegId, issueChecks, taxCategory } from "./checks";
import { buildZugferdCii } from "./cii";
import { countryCode, isRecipientOutsideEu } from "./countries";
import { sampleInvoice, sampleLine } from "./fixtures";
import type { Recipient } from "./model";
import { amountDue, centRound, documentTotals, lineAmount, lineDiscount } from "./totals";
import { buildXRechnungUbl } from "./ubl";
import { escapeXmlText, unitCode, xmlAmount, xmlDecimal } from "./xml";

const recipient = (over: Partial<Recipient>): Recipient => ({ ...sampleInvoice().recipient, ...over });
const americanCustomer = recipient({ name: "Harbor Studio Inc.", street: "12 Pier Road", postalCode: "94107", city: "San Francisco", country: "USA", vatId: "" });

describe("amounts", () => {
  it("round halves away from zero without float noise", () => {
    expect([centRound(1.005), centRound(-1.005), centRound(0.125), centRound(2.675)]).toEqual([1.01, -1.01, 0.13, 2.68]);
  });

  it("take a discount off the line: 3 × 33.333 less 10 %", () => {
    const line = sampleLine({ quantity: 3, unitPrice: 33.333, discountPercent: 10 });
    expect(lineDiscount(line)).toEqual({ base: 100, amount: 10 });
    expect(lineAmount(line)).toBe(90);
  });

  it("group two 19 % lines and a 7 % line, highest rate first", () => {
    const totals = documentTotals(sampleInvoice({
      lines: [sampleLine({ unitPrice: 100 }), sampleLine({ unitPrice: 50, vatRate: 7 }), sampleLine({ unitPrice: 20 })],
    }));
    expect(totals.taxGroups).toEqual([{ rate: 19, net: 120, tax: 22.8 }, { rate: 7, net: 50, tax: 3.5 }]);
    expect([totals.net, totals.tax, totals.gross]).toEqual([170, 26.3, 196.3]);
  });

  it("put every line into one group of rate 0 outside standard taxation", () => {
    const totals = documentTotals(sampleInvoice({ taxMode: "small-business", lines: [sampleLine({ vatRate: 19 }), sampleLine({ vatRate: 7 })] }));
    expect(totals.taxGroups).toEqual([{ rate: 0, net: 200, tax: 0 }]);
  });

  it("deduct advances and trade-ins from what is due", () => {
    const invoice = sampleInvoice({
      lines: [sampleLine({ unitPrice: 4000 })],
      advances: [{ receiptId: "a", invoiceNumber: "A-1", issueDate: "2026-09-01", taxGroups: [{ rate: 19, net: 1000, tax: 190 }] }],
      tradeIns: [{ id: "t", description: "Altgerät", amount: 100 }],
    });
    expect(amountDue(invoice)).toBe(4760 - 1190 - 100);
    expect(amountDue({ ...invoice, documentType: "credit-note" })).toBe(-4760);
  });

  it("make the margin's contained VAT part of the margin group", () => {
    const totals = documentTotals(sampleInvoice({ lines: [sampleLine({ unitPrice: 1190, margin: { purchasePrice: 595 } })] }));
    expect(totals.taxGroups).toEqual([{ rate: 0, net: 1190, tax: 0, margin: true }]);
    expect(totals.marginTax).toBe(95);
  });
});

describe("number forms and codes", () => {
  it.each([[1234.5, "1234.50"], [-3, "-3.00"], [0.005, "0.01"], [-0.001, "0.00"]])("writes the amount %s as %s", (value, text) => {
    expect(xmlAmount(value)).toBe(text);
  });
  it.each([[1, "1"], [2.5, "2.5"], [0.12344, "0.1234"], [33.333, "33.333"]])("writes the quantity %s as %s", (value, text) => {
    expect(xmlDecimal(value)).toBe(text);
  });
  it.each([["Std.", "HUR"], [" Stunden ", "HUR"], ["Tag", "DAY"], ["Monat", "MON"], ["km", "KMT"], ["Stück", "C62"], ["Pauschale", "C62"]])("codes the unit %j as %s", (unit, code) => {
    expect(unitCode(unit)).toBe(code);
  });
  it("escapes markup and turns a form feed into a line break", () => {
    expect(escapeXmlText("A & B\f<C> \"d\" 'e'\u0001")).toBe("A &amp; B\n&lt;C&gt; &quot;d&quot; &apos;e&apos;");
  });
});

describe("countries", () => {
  it.each([
    ["Deutschland", "DE"], ["Bundesrepublik Deutschland", "DE"], ["BRD", "DE"], ["D", "DE"], ["de", "DE"], ["Almanya", "DE"], ["Niemcy", "DE"],
    ["Österreich", "AT"], ["Oesterreich", "AT"], ["Holland", "NL"], ["Suomi", "FI"], ["el", "GR"], ["Nordirland", "XI"],
    ["USA", "US"], ["UK", "GB"], ["Großbritannien", "GB"], ["Schweiz", "CH"], ["Kanaren", "ES"], ["Kosovo", "1A"], ["Hongkong", "HK"],
    ["Narnia", null], ["", null],
  ])("reads %j as %s", (text, code) => {
    expect(countryCode(text)).toBe(code);
  });

  it("count Northern Ireland outside the EU for services and inside for goods", () => {
    const belfast = recipient({ country: "Nordirland" });
    expect(isRecipientOutsideEu(belfast)).toBe(true);
    expect(isRecipientOutsideEu(belfast, true)).toBe(false);
    const exportToBelfast = sampleInvoice({ taxMode: "tax-exempt", recipient: belfast });
    expect(taxCategory(exportToBelfast, 0, false, "Warenverkauf")).toBe("E");
    expect(taxCategory({ ...exportToBelfast, recipient: americanCustomer }, 0, false, "Warenverkauf")).toBe("G");
    expect(taxCategory({ ...exportToBelfast, taxMode: "reverse-charge" }, 0, false, "Dienstleistungen")).toBe("O");
  });
});

describe("document tests", () => {
  it("pass a complete invoice", () => {
    expect(checkDocument(sampleInvoice())).toEqual([]);
  });

  it("report missing sender, recipient and reference in their order", () => {
    const document = sampleInvoice({ documentType: "credit-note", referenceInvoiceNumber: "", recipient: recipient({ street: "" }) }, { sender: { name: "", street: "", postalCode: "", city: "", country: "Deutschland" } });
    expect(checkDocument(document)).toEqual([t("invoices.validation.sender"), t("invoices.validation.recipient"), t("invoices.validation.reference")]);
  });

  it.each([
    ["a blank description", { description: " " }],
    ["five decimals in the price", { unitPrice: 1.00001 }],
    ["a quantity of 0", { quantity: 0 }],
    ["a rate above 100", { vatRate: 101 }],
    ["a discount above 100", { discountPercent: 120 }],
  ])("refuse a line with %s", (_case, over) => {
    expect(checkDocument(sampleInvoice({ lines: [sampleLine(over)] }))).toEqual([t("invoices.validation.lines")]);
  });

  it("need the recipient's VAT ID for reverse charge inside the EU but not outside", () => {
    const vienna = recipient({ country: "Österreich", postalCode: "1070", vatId: "" });
    const note = "Steuerschuldnerschaft des Leistungsempfängers (Reverse Charge).";
    expect(checkDocument(sampleInvoice({ taxMode: "reverse-charge", taxExemptionNote: note, recipient: vienna }))).toEqual([t("invoices.validation.recipientVatIdReverseCharge")]);
    expect(checkDocument(sampleInvoice({ taxMode: "reverse-charge", taxExemptionNote: note, recipient: americanCustomer }))).toEqual([]);
  });

  it("name a VAT ID of digits only in the e-invoice tests", () => {
    expect(checkEInvoice(sampleInvoice({ recipient: recipient({ vatId: "123456789" }) }), "ZUGFeRD", "Dienstleistungen")).toEqual([t("common.eInvoice.recipientVatIdPrefix")]);
  });
});

describe("the choice of format", () => {
  it("checks routing IDs with their MOD 97-10 digits", () => {
    expect(isLeitwegId("04011000-12345-03")).toBe(true);
    expect(isLeitwegId("991-01234-44")).toBe(false);
    expect(isLeitwegId("04011000-12345-34")).toBe(false);
  });

  it("does not block on a routing ID with wrong check digits", () => {
    const document = sampleInvoice({ buyerReference: "04011000-12345-34", recipient: recipient({ email: "" }) });
    expect(eInvoiceGaps(document, "Dienstleistungen")).toEqual({ blocking: false, gaps: [] });
    expect(issueChecks(document, "Dienstleistungen")).toEqual([]);
  });

  it("cannot issue a routing-ID invoice without the buyer's e-mail", () => {
    const document = sampleInvoice({ recipient: recipient({ email: "" }) });
    expect(issueChecks(document, "Dienstleistungen")).toEqual([t("invoices.validation.recipientEmail")]);
    expect(() => buildXRechnungUbl(document, undefined, "Dienstleistungen")).toThrow(t("invoices.validation.recipientEmail"));
  });
});

describe("the UBL invoice", () => {
  it("writes a credit note with its reference and no payee account", () => {
    const xml = buildXRechnungUbl(sampleInvoice({ documentType: "credit-note", referenceInvoiceNumber: "261001-0800-AAAA" }), undefined, "Dienstleistungen");
    expect(xml).toContain("<ubl:CreditNote ");
    expect(xml).toContain("<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>");
    expect(xml).not.toContain("<cbc:DueDate>");
    expect(xml).not.toContain("PayeeFinancialAccount");
    expect(xml).toContain("<cbc:PaymentMeansCode>1</cbc:PaymentMeansCode>");
    expect(xml).toContain("<cac:PaymentTerms><cbc:Note>Diese Gutschrift bezieht sich auf 261001-0800-AAAA.</cbc:Note></cac:PaymentTerms>");
    expect(xml).toContain("<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>261001-0800-AAAA</cbc:ID>");
  });

  it("identifies the seller by tax number for services to the United States", () => {
    const document = sampleInvoice({ taxMode: "reverse-charge", taxExemptionNote: "Nicht steuerbar.", recipient: { ...americanCustomer, vatId: "US-99" }, lines: [sampleLine({ vatRate: 0 })] });
    const xml = buildXRechnungUbl(document, undefined, "Dienstleistungen");
    expect(xml).toContain("<cac:PartyTaxScheme><cbc:CompanyID>29/123/45678</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID>");
    expect(xml).not.toContain("DE123456789");
    expect(xml).not.toContain("US-99");
    expect(xml).toContain("<cbc:TaxExemptionReasonCode>VATEX-EU-O</cbc:TaxExemptionReasonCode>");
    expect(xml).toContain("<cac:ClassifiedTaxCategory><cbc:ID>O</cbc:ID><cac:TaxScheme>");
    const withoutTaxNumber = buildXRechnungUbl({ ...document, profile: { ...document.profile, taxNumber: "" } }, undefined, "Dienstleistungen");
    expect(withoutTaxNumber).toContain("<cac:PartyIdentification><cbc:ID>DE123456789</cbc:ID></cac:PartyIdentification>");
    expect(withoutTaxNumber).not.toContain("<cac:PartyTaxScheme><cbc:CompanyID>DE");
  });

  it("gives a small business one exempt group with its note as the reason", () => {
    const note = "Gemäß § 19 UStG gilt für diese Leistung die Steuerbefreiung für Kleinunternehmer.";
    const xml = buildXRechnungUbl(sampleInvoice({ taxMode: "small-business", taxExemptionNote: note, lines: [sampleLine(), sampleLine({ vatRate: 7 })] }), undefined, "Dienstleistungen");
    expect(xml.match(/<cac:TaxSubtotal>/g)).toHaveLength(1);
    expect(xml).toContain(`<cac:TaxCategory><cbc:ID>E</cbc:ID><cbc:Percent>0</cbc:Percent><cbc:TaxExemptionReason>${note}</cbc:TaxExemptionReason>`);
  });

  it("gives a zero-rate line in standard taxation the zero category", () => {
    const xml = buildXRechnungUbl(sampleInvoice({ lines: [sampleLine(), sampleLine({ vatRate: 0 })] }), undefined, "Dienstleistungen");
    expect(xml).toContain("<cac:TaxCategory><cbc:ID>Z</cbc:ID><cbc:Percent>0</cbc:Percent>");
  });
});

describe("the CII invoice", () => {
  it("writes a credit note without due date or payee account and with its reference", () => {
    const xml = buildZugferdCii(sampleInvoice({ documentType: "credit-note", referenceInvoiceNumber: "261001-0800-AAAA" }), undefined, "Dienstleistungen");
    expect(xml).toContain("<ram:TypeCode>381</ram:TypeCode>");
    expect(xml).not.toContain("DueDateDateTime");
    expect(xml).not.toContain("PayeePartyCreditorFinancialAccount");
    expect(xml).toContain("<ram:InvoiceReferencedDocument><ram:IssuerAssignedID>261001-0800-AAAA</ram:IssuerAssignedID>");
  });

  it("bills an expected service date as a period and says so in the notes", () => {
    const xml = buildZugferdCii(sampleInvoice({ serviceDate: "2026-11-20" }), undefined, "Dienstleistungen");
    expect(xml).not.toContain("ActualDeliverySupplyChainEvent");
    expect(xml).toContain('<ram:BillingSpecifiedPeriod><ram:StartDateTime><udt:DateTimeString format="102">20261120</udt:DateTimeString>');
    expect(xml).toContain("<ram:Content>Voraussichtliches Leistungsdatum 20.11.2026.</ram:Content>");
  });
});
