import { describe, expect, it } from "vitest";
import { sampleInvoice, sampleLine } from "../../documents/fixtures";
import { documentTotals } from "../../documents/totals";
import { advanceInvoiceFrom } from "./advanceInvoice";

const order = sampleInvoice({
  lines: [sampleLine({ quantity: 10, unitPrice: 100 }), sampleLine({ description: "Fachbuch", quantity: 4, unitPrice: 25, vatRate: 7 })],
  tradeIns: [{ id: "t1", description: "Altgerät", amount: 50 }],
});

describe("the advance invoice by percentage", () => {
  it("bills the share of each VAT group in one flat line and drops the trade-ins", () => {
    const advance = advanceInvoiceFrom(order, [], 30, { type: "quote", number: "AN-1" });
    expect(advance.advanceInvoice).toBe(true);
    expect(advance.tradeIns).toBeUndefined();
    expect(advance.lines.map((line) => [line.description, line.details, line.unit, line.quantity, line.unitPrice, line.vatRate])).toEqual([
      ["Anzahlung 30 % gemäß Angebot AN-1", "Anteil der Positionen mit 19 % Umsatzsteuer", "pauschal", 1, 300, 19],
      ["Anzahlung 30 % gemäß Angebot AN-1", "Anteil der Positionen mit 7 % Umsatzsteuer", "pauschal", 1, 30, 7],
    ]);
    expect(documentTotals(advance).gross).toBe(389.1);
  });

  it("takes the share of the rest after earlier advances, and refuses when nothing is left", () => {
    const prior = [{ taxGroups: [{ rate: 19, net: 300, tax: 57 }, { rate: 7, net: 100, tax: 7 }] }];
    const second = advanceInvoiceFrom(order, prior, 50, { type: "order-confirmation", number: "AB-2" });
    expect(second.lines.map((line) => [line.description, line.unitPrice])).toEqual([["Anzahlung 50 % des Restbetrags gemäß Auftragsbestätigung AB-2", 350]]);
    expect(() => advanceInvoiceFrom(order, [{ taxGroups: [{ rate: 19, net: 1000, tax: 190 }, { rate: 7, net: 100, tax: 7 }] }], 50, { type: "quote", number: "AN-1" }))
      .toThrow("Vom Auftrag ist nichts mehr offen");
  });

  it("carries a margin line with the purchase price left after the margins, in English on an English order", () => {
    const used = sampleInvoice({ language: "en", lines: [sampleLine({ quantity: 1, unitPrice: 500, margin: { purchasePrice: 300, purchaseReceiptId: "p1" } })] });
    const [line] = advanceInvoiceFrom(used, [], 20, { type: "quote", number: "AN-3" }).lines;
    expect(line).toMatchObject({
      description: "Advance of 20 % under quote AN-3", details: "Share of the items under the margin scheme (section 25a UStG)", unit: "flat rate",
      unitPrice: 100, vatRate: 19, margin: { purchasePrice: 300, salePrice: 500, purchaseReceiptId: "p1" },
    });
  });
});
