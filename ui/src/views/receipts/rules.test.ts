import { describe, expect, it } from "vitest";
import type { Receipt } from "./model";
import { categoryChoices } from "../../lists/categories";
import {
  applyTaxFields, guessTaxPayment, newReceipt, payeeKind, remainingGross, round, setAsset, setCategory, setGifts,
  setPrivateShare, setTaxPayment, setVatSplits, splitGross, splitRow,
} from "./rules";

const base = (patch: Partial<Receipt> = {}): Receipt => ({ ...newReceipt(new Date(2025, 3, 10), "r1"), ...patch });
const quarterly = { quarterly: true, extended: false, recentVatPayment: true };

describe("receipt amount rules", () => {
  it("rounds to cents through the 15-digit form", () => {
    expect(round(1.005)).toBe(1.01);
    expect(round(-2.675)).toBe(-2.68);
    expect(round(Number.NaN)).toBe(0);
  });

  it.each([
    ["standard", "expense", 19, { netAmount: 100, vatAmount: 19, deductibleVatAmount: 19, vatRate: 19 }],
    ["reverse-charge", "expense", 19, { netAmount: 119, vatAmount: 22.61, deductibleVatAmount: 22.61, vatRate: 19 }],
    ["small-business", "income", 19, { netAmount: 119, vatAmount: 0, deductibleVatAmount: 0, vatRate: 0 }],
    ["standard", "income", 19, { netAmount: 100, vatAmount: 19, deductibleVatAmount: 0, vatRate: 19 }],
    ["standard", "expense", 16, { netAmount: 102.59, vatAmount: 16.41, deductibleVatAmount: 0, vatRate: 16 }],
  ] as const)("splits 119.00 under %s for an %s at %d %%", (taxCase, kind, rate, expected) => {
    expect(splitGross(119, rate, taxCase, kind, true)).toEqual(expected);
  });

  it("gives no deductible VAT when the business does not deduct", () => {
    expect(splitGross(119, 19, "standard", "expense", false).deductibleVatAmount).toBe(0);
  });

  it("sets 19 % when a small-business receipt becomes standard without a rate", () => {
    const receipt = applyTaxFields(base({ grossAmount: 119, taxCase: "small-business", vatRate: 0 }), { taxCase: "standard" }, true);
    expect(receipt).toMatchObject({ vatRate: 19, netAmount: 100, vatAmount: 19 });
  });

  it("keeps splits in standard and sums them, leaving the remaining gross", () => {
    const receipt = setVatSplits(base({ grossAmount: 109.5 }), [splitRow(7, 50), splitRow(19, 59.5)], true);
    expect(receipt).toMatchObject({ vatRate: null, netAmount: 96.73, vatAmount: 12.77, deductibleVatAmount: 12.77 });
    expect(remainingGross(receipt)).toBe(0);
    expect(remainingGross({ ...receipt, grossAmount: 110 })).toBe(0.5);
  });

  it.each([[0.4, 0], [99.6, 99], [30, 30], [-5, 0]])("stores a private share of %d %% as %d", (given, stored) => {
    const receipt = setPrivateShare(base({ grossAmount: 119, netAmount: 100, vatAmount: 19, deductibleVatAmount: 19 }), given, true);
    expect(receipt.privatePercent).toBe(stored);
  });

  it("reduces the deductible VAT by the private share and refuses it for entertainment", () => {
    const receipt = setPrivateShare(base({ grossAmount: 119, netAmount: 100, vatAmount: 19, deductibleVatAmount: 19 }), 30, true);
    expect(receipt.deductibleVatAmount).toBe(13.3);
    expect(setPrivateShare({ ...receipt, category: "Bewirtung" }, 30, true).privatePercent).toBeUndefined();
  });

  it("drops deductible VAT over the gift limit and restores it when back under", () => {
    const gift = base({ category: "Geschenke", grossAmount: 142.8, netAmount: 120, vatAmount: 22.8, deductibleVatAmount: 22.8 });
    const two = setGifts(gift, ["Anna", " Ben ", ""], true, null, true);
    expect(two).toMatchObject({ giftRecipients: ["Anna", "Ben"], deductibleVatAmount: 0 });
    const three = setGifts(two, ["Anna", "Ben", "Cem"], true, two, true);
    expect(three.deductibleVatAmount).toBe(22.8);
  });

  it.each([
    ["Stadtkasse Musterstadt", "municipality"],
    ["Landeshauptstadt München", "municipality"],
    ["Gemeinde Aschheim", "municipality"],
    ["Markt Indersdorf", "municipality"],
    ["Finanzamt Mitte", "finanzamt"],
    ["Stadtwerke Musterstadt", null],
    ["Amtsgericht", null],
  ])("reads the payee %s as %s", (vendor, kind) => {
    expect(payeeKind(vendor)).toBe(kind);
  });

  it("guesses a quarterly VAT payment in April and income tax in June", () => {
    expect(guessTaxPayment("Finanzamt Mitte", "2025-04-10", quarterly)).toEqual({ tax: "vat", period: "2025-Q1" });
    expect(guessTaxPayment("Finanzamt Mitte", "2025-06-10", quarterly)).toEqual({ tax: "income-tax", period: "2025-Q2" });
    expect(guessTaxPayment("Finanzamt Mitte", "2025-04-10", { ...quarterly, quarterly: false })).toEqual({ tax: "vat", period: "2025-03" });
    expect(guessTaxPayment("Stadtkasse Musterstadt", "2025-05-15", quarterly)).toEqual({ tax: "trade-tax", period: "2025-Q2" });
  });

  it("turns a receipt into a tax payment and back, emptying only the automatic number", () => {
    const paid = setTaxPayment(base({ grossAmount: 500 }), { tax: "vat", period: "2025-03" }, true);
    expect(paid).toMatchObject({ vendor: "Finanzamt", invoiceNumber: "USt 2025-03", category: "Umsatzsteuer", taxCase: "tax-exempt",
      netAmount: 500, vatAmount: 0, vatRate: null });
    expect(setTaxPayment(paid, null, true)).toMatchObject({ invoiceNumber: "", category: "Sonstiges", taxCase: "standard", vatRate: 19 });
    expect(setTaxPayment({ ...paid, invoiceNumber: "Beleg 7" }, null, true).invoiceNumber).toBe("Beleg 7");
  });

  it("switches assets and the tax case of wage categories", () => {
    const asset = setAsset(base({ category: "Büro", serviceEndDate: "2025-05-01" }), true);
    expect(asset).toMatchObject({ category: "Anlage: Computer & Peripherie", asset: { usefulLifeYears: 1 } });
    expect(asset.serviceEndDate).toBeUndefined();
    expect(setAsset(asset, false)).toMatchObject({ category: "Sonstiges" });
    expect(setCategory(base({ grossAmount: 100 }), "Löhne & Gehälter", true)).toMatchObject({ taxCase: "tax-exempt", vatAmount: 0 });
  });

  it("lists the catch-all categories last", () => {
    const choices = categoryChoices("expense");
    expect(choices.slice(-2)).toEqual(["Anlage: Sonstige Ausstattung", "Sonstiges"]);
    expect(choices).toContain("Umsatzsteuer");
    expect(categoryChoices("income").at(-1)).toBe("Sonstige Einnahmen");
  });
});
