import { describe, expect, it } from "vitest";
import { readFields, textFromLines } from "./reader";

const invoice = `Muster Bürobedarf GmbH
Hauptstraße 5 · 10115 Berlin
Rechnung
Rechnung Nr. 2024-0815
Rechnungsdatum: 14.03.2025
Zahlbar bis 28.03.2025
Leistungszeitraum: 01.02. - 28.02.2025
Toner schwarz 2 Stück 100,00
Nettobetrag 100,00 €
MwSt 19 %: 19,00 €
Gesamtbetrag 119,00 €`;

describe("the full-text reader", () => {
  it("reads a plain German invoice", () => {
    expect(readFields(invoice)).toEqual({
      vendor: "Muster Bürobedarf GmbH", invoiceNumber: "2024-0815", invoiceDate: "2025-03-14", dueDate: "2025-03-28",
      serviceDate: "2025-02-01", serviceEndDate: "2025-02-28", grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19,
      currency: "EUR", category: "Büro",
    });
  });

  it.each([
    ["Gesamtbetrag 119,00 € 100,00 19,00", 119],
    ["Summe 100,00 19,00 119,00", 119],
    ["Zu zahlen: 50,00\nGesamt: 60,00", 60],
    ["Total due: $1,234.50", 1234.5],
    ["Gesamtsumme EUR 1.234,50", 1234.5],
  ])("finds the gross in «%s»", (text, gross) => {
    expect(readFields(text).grossAmount).toBe(gross);
  });

  it("reads a credit note from the minus sign", () => {
    const fields = readFields("Gesamt -23,80 €\nNetto 20,00\nMwSt 19 % 3,80");
    expect(fields).toMatchObject({ grossAmount: -23.8, netAmount: -20, vatAmount: -3.8, correction: true });
  });

  it.each([["Rechnung Nr. 2024-0815", "2024-0815"], ["Rechnung Nr. Kunde", undefined], ["Invoice no.: INV-77", "INV-77"]])(
    "reads the number of «%s»", (text, number) => {
      expect(readFields(text).invoiceNumber).toBe(number);
    });

  it("reads slash dates day-first in euro texts and month-first in dollar texts", () => {
    expect(readFields("Datum: 03/04/2025\nSumme 10,00 €").invoiceDate).toBe("2025-04-03");
    expect(readFields("Invoice date: 03/04/2025\nTotal $10.00").invoiceDate).toBe("2025-03-04");
    expect(readFields("Invoice date: March 4th, 2025").invoiceDate).toBe("2025-03-04");
  });

  it("takes the service period across the year end and drops a due date before the invoice date", () => {
    const fields = readFields("Rechnungsdatum 10.02.2025\nFällig: 01.02.2025\nLeistungszeitraum: 01.12. - 31.01.2025");
    expect(fields).toMatchObject({ serviceDate: "2024-12-01", serviceEndDate: "2025-01-31" });
    expect(fields.dueDate).toBeUndefined();
  });

  it("splits two rates that add up and marks an inconsistent breakdown unassigned", () => {
    const lines = (gross: string) => `7 % MwSt 3,27 Netto 46,73\n19 % MwSt 9,50 Netto 50,00\nGesamtbetrag ${gross} €`;
    expect(readFields(lines("109,50"))).toMatchObject({
      vatSplits: [{ rate: 7, netAmount: 46.73, vatAmount: 3.27 }, { rate: 19, netAmount: 50, vatAmount: 9.5 }],
      netAmount: 96.73, vatAmount: 12.77,
    });
    const wrong = readFields(lines("110,00"));
    expect(wrong.vatSplits).toBeUndefined();
    expect(wrong.taxCase).toBe("unassigned");
  });

  it.each([
    ["Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.\nGesamt 80,00 €", "small-business"],
    ["Steuerfrei\nGesamt 80,00 €", "unassigned"],
    ["Steuerfreie Leistung nach § 4 Nr. 14 UStG\nGesamt 80,00 €", "tax-exempt"],
    ["Steuerschuldnerschaft des Leistungsempfängers\nTotal 80.00 EUR", "reverse-charge"],
  ])("reads the tax case of «%s»", (text, taxCase) => {
    expect(readFields(text).taxCase).toBe(taxCase);
  });

  it("makes an average rate unknown without its legal mention", () => {
    expect(readFields("Netto 100,00\nMwSt 7,80\nGesamt 107,80").vatRate).toBeNull();
    expect(readFields("Durchschnittssatz nach § 24 UStG\nNetto 100,00\nMwSt 7,80\nGesamt 107,80").vatRate).toBe(7.8);
  });

  it("rebuilds the text from positioned lines row by row", () => {
    const line = (text: string, x: number, y: number) => ({ text, page: 1, x, y, width: 0.2, height: 0.02 });
    expect(textFromLines([line("119,00 €", 0.7, 0.5), line("Gesamt", 0.1, 0.505), line("ACME GmbH", 0.1, 0.1)]))
      .toBe("ACME GmbH\nGesamt 119,00 €");
  });

  it("stays fast on a long hostile text", () => {
    const hostile = `${"1,".repeat(50_000)}\n${"Summe ".repeat(20_000)}\n${"9".repeat(100_000)}`;
    const started = performance.now();
    readFields(hostile);
    expect(performance.now() - started).toBeLessThan(5000);
  });
});
