import { describe, expect, it } from "vitest";
import { locateFields, mergeReading, readingMarks, spotOf, writtenAmounts } from "./merge";
import { newReceipt } from "./rules";
import { readFields, type TextLine } from "./reader";

const receipt = newReceipt(new Date(2025, 2, 1), "r1");
const line = (text: string, y: number, x = 0.1): TextLine => ({ text, page: 1, x, y, width: 0.3, height: 0.02 });

describe("merging a reading", () => {
  it("takes the found fields and keeps the receipt's own tax case when it is special", () => {
    const text = "ACME GmbH\nRechnung Nr. R-100\nDatum 02.03.2025\nNetto 100,00\nMwSt 19 % 19,00\nGesamt 119,00 €";
    const merged = mergeReading(receipt, { fields: readFields(text), text, source: "pdf-text", deductible: true });
    expect(merged).toMatchObject({ vendor: "ACME GmbH", invoiceNumber: "R-100", invoiceDate: "2025-03-02", grossAmount: 119,
      netAmount: 100, vatAmount: 19, deductibleVatAmount: 19, vatRate: 19, taxCase: "standard", extractionStatus: "ready",
      extractionSource: "pdf-text" });
  });

  it("keeps a mail's vendor only when it has a legal form", () => {
    const fields = { vendor: "Hallo Team" };
    expect(mergeReading(receipt, { fields, text: "x", source: "email-text", deductible: true }).vendor).toBe("");
  });

  it("derives net and VAT from the gross when the text has no breakdown", () => {
    const merged = mergeReading(receipt, { fields: { grossAmount: 59.5, vatRate: 19 }, text: "", source: "image-ocr", confidence: 81, deductible: false });
    expect(merged).toMatchObject({ netAmount: 50, vatAmount: 9.5, deductibleVatAmount: 0, extractionConfidence: 81 });
  });
});

describe("reading spots", () => {
  it("writes an amount in its usual forms", () => {
    expect(writtenAmounts(1234.5)).toEqual(["1.234,50", "1234,50", "1,234.50", "1234.50", "1 234,50"]);
  });

  it("marks the labelled line and joins fields found on the same line", () => {
    const lines = [line("ACME GmbH", 0.05), line("Rechnung Nr. R-100 Datum 02.03.2025", 0.2), line("Zwischensumme 119,00", 0.6),
      line("Gesamt 119,00 €", 0.7)];
    const filled = { ...receipt, vendor: "ACME GmbH", invoiceNumber: "R-100", invoiceDate: "2025-03-02", grossAmount: 119 };
    const located = locateFields(filled, lines);
    expect(located.grossAmount?.text).toBe("Gesamt 119,00 €");
    expect(readingMarks(located).map((m) => m.fields)).toEqual([["vendor"], ["invoiceDate", "invoiceNumber"], ["grossAmount"]]);
  });

  it("records a corrected spot with a cleaned label, clamped and rounded", () => {
    expect(spotOf({ ...line("x", 0.123456), x: -0.2, page: 0 }, "Rechnungsbetrag: €")).toEqual({
      page: 1, x: 0, y: 0.1235, width: 0.3, height: 0.02, label: "Rechnungsbetrag",
    });
  });
});
