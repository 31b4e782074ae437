import { describe, expect, it } from "vitest";
import { purposeInText, recognizedFields } from "./badges";
import { newReceipt } from "./rules";

const text = "Papierhaus GmbH\nRechnung Nr. PH-2026-17\nRechnungsdatum: 02.03.2026\nDruckerpapier A4\nGesamtbetrag 119,00 EUR";

describe("recognised-value badges", () => {
  it("mark the fields that still hold what the text says, and none of an e-invoice", () => {
    const receipt = { ...newReceipt(new Date(2026, 2, 2), "r1"), extractedText: text, vendor: "Papierhaus GmbH", invoiceDate: "2026-03-02",
      grossAmount: 119.004, invoiceNumber: "PH-2026-18", purpose: "Druckerpapier" };
    const found = recognizedFields(receipt);
    expect([...found].sort()).toEqual(["currency", "grossAmount", "invoiceDate", "purpose", "vendor"]);
    expect(recognizedFields({ ...receipt, extractionSource: "xrechnung" }).size).toBe(0);
    expect(recognizedFields({ ...receipt, status: "Abgelegt" }).has("purpose")).toBe(false);
  });

  it("finds a purpose only as a whole word", () => {
    expect(purposeInText("Cloud", "Apple iCloud+ 2 TB")).toBe(false);
    expect(purposeInText("cloud", "Speicher in der Cloud, März")).toBe(true);
  });
});
