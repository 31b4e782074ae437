import { describe, expect, it } from "vitest";
import { sampleInvoice, sampleLine, sampleProfile } from "../../documents/fixtures";
import { addInterval, copyAsDraft, correctionCopy, creditNoteFor, withIssueDate } from "./copies";

const TODAY = "2026-11-20";

describe("copies of documents", () => {
  it("date a plain copy today with fresh line ids, no number, no history and no advances", () => {
    const source = { ...sampleInvoice({ deliveryHistory: [{ id: "d1" }], advances: [], recurrence: { active: true, seriesId: "s1" } }), correctsReceiptId: "old" };
    const copy = copyAsDraft(source, sampleProfile({ paymentTermsDays: 10 }), TODAY);
    expect([copy.issueDate, copy.serviceDate, copy.dueDate, copy.invoiceNumber]).toEqual([TODAY, TODAY, "2026-11-30", ""]);
    expect(copy.deliveryHistory).toEqual([]);
    expect(copy.lines[0]!.id).not.toBe(source.lines[0]!.id);
    expect(copy).not.toHaveProperty("advances");
    expect(copy).not.toHaveProperty("correctsReceiptId");
    expect(copy).not.toHaveProperty("recurrence");
  });

  it("drop a source reference together with its number and restart margins at purchase price 0", () => {
    const source = sampleInvoice({ referenceDocumentId: "q1", referenceInvoiceNumber: "AN-1", lines: [sampleLine({ margin: { purchasePrice: 400, salePrice: 600 } })] });
    const copy = copyAsDraft(source, sampleProfile(), TODAY);
    expect([copy.referenceDocumentId, copy.referenceInvoiceNumber]).toEqual([undefined, ""]);
    expect(copy.lines[0]!.margin).toEqual({ purchasePrice: 0 });
  });

  it("keep the euro VAT only within the same VAT month, negated for a credit note", () => {
    const foreign = sampleInvoice({ currency: "USD", issueDate: "2026-11-02", serviceDate: "2026-11-02", vatAmountEur: 180 });
    expect(copyAsDraft(foreign, sampleProfile(), TODAY).vatAmountEur).toBe(180);
    expect(creditNoteFor(foreign, sampleProfile(), TODAY).vatAmountEur).toBe(-180);
    expect(copyAsDraft(foreign, sampleProfile(), "2026-12-01")).not.toHaveProperty("vatAmountEur");
  });

  it("make a credit note that refers to the invoice and keeps its margins with a sale price", () => {
    const invoice = sampleInvoice({ lines: [sampleLine({ unitPrice: 500, margin: { purchasePrice: 300 } })] });
    const credit = creditNoteFor(invoice, sampleProfile(), TODAY);
    expect([credit.documentType, credit.referenceInvoiceNumber]).toEqual(["credit-note", invoice.invoiceNumber]);
    expect(credit.lines[0]!.margin).toEqual({ purchasePrice: 300, salePrice: 500 });
  });

  it("keep the series and lines of a corrected invoice and name the receipt it corrects", () => {
    const invoice = sampleInvoice({ recurrence: { active: true, seriesId: "s1", interval: "monthly", nextDate: "2026-11-05" } });
    const copy = correctionCopy(invoice, "r-original", sampleProfile(), TODAY);
    expect(copy.recurrence).toEqual(invoice.recurrence);
    expect(copy.lines[0]!.id).toBe(invoice.lines[0]!.id);
    expect([copy.correctsReceiptId, copy.invoiceNumber, copy.issueDate]).toEqual(["r-original", "", TODAY]);
  });

  it("move a document in the old default tax mode to the profile's new one", () => {
    const invoice = sampleInvoice();
    const copy = copyAsDraft(invoice, sampleProfile({ defaultTaxMode: "small-business", defaultVatRate: 0 }), TODAY);
    expect(copy.taxMode).toBe("small-business");
    expect(copy.lines.every((line) => line.vatRate === 0)).toBe(true);
    expect(copy.taxExemptionNote).toContain("§ 19 UStG");
  });
});

describe("the date steps of recurring invoices", () => {
  it.each([
    ["2026-01-31", "monthly", "2026-02-28"],
    ["2026-03-15", "monthly", "2026-04-15"],
    ["2026-11-30", "quarterly", "2027-02-28"],
    ["2028-02-29", "yearly", "2029-02-28"],
  ] as const)("step from %s %s to %s", (from, interval, to) => {
    expect(addInterval(from, interval)).toBe(to);
  });

  it("move the next draft with a new issue date by one interval", () => {
    const invoice = sampleInvoice({ issueDate: "2026-10-05", recurrence: { active: true, seriesId: "s1", interval: "quarterly", nextDate: "2027-01-05" } });
    expect(withIssueDate(invoice, "2026-10-20").recurrence?.nextDate).toBe("2027-01-20");
  });
});
