import { describe, expect, it } from "vitest";
import type { Receipt } from "./model";
import { newReceipt } from "./rules";
import { applyTemplate, templateChoices } from "./template";

const receipt = (id: string, patch: Partial<Receipt>): Receipt => ({ ...newReceipt(new Date(2026, 2, 1), id), status: "Abgelegt", ...patch });

describe("an earlier receipt as template", () => {
  it("offers one reviewed receipt per partner and purpose, never the receipt itself or one that cannot lend its data", () => {
    const open = receipt("me", { vendor: "Telekom", status: "Zu prüfen" });
    const choices = templateChoices([
      open,
      receipt("a", { vendor: "Telekom", purpose: "Mobilfunk" }),
      receipt("b", { vendor: "telekom", purpose: "mobilfunk" }),
      receipt("c", { vendor: "Telekom", purpose: "Festnetz" }),
      receipt("d", { vendor: "Telekom", status: "Zu prüfen" }),
      receipt("e", { vendor: "Telekom", taxPayment: { tax: "vat", period: "2026-01" } }),
      receipt("f", { vendor: "Kunde", kind: "income" }),
    ], open);
    expect(choices.map((choice) => choice.id)).toEqual(["a", "c"]);
  });

  it("takes partner, purpose, category, taxes, payment term, private share and the recurring flag, leaving amount and date", () => {
    const template = receipt("t", { vendor: "Telekom", partnerId: "p1", purpose: "Mobilfunk", category: "Telefon & Internet", taxCase: "standard",
      vatRate: 19, invoiceDate: "2026-01-05", dueDate: "2026-01-19", privatePercent: 20, recurring: true });
    const taken = applyTemplate(receipt("r", { vendor: "", grossAmount: 59.5, invoiceDate: "2026-03-04", status: "Zu prüfen", vatRate: 7 }), template, true);
    expect(taken).toMatchObject({ vendor: "Telekom", partnerId: "p1", purpose: "Mobilfunk", category: "Telefon & Internet", vatRate: 19,
      dueDate: "2026-03-18", privatePercent: 20, recurring: true, grossAmount: 59.5, invoiceDate: "2026-03-04", netAmount: 50 });
  });

  it("leaves the VAT a document's text gave alone", () => {
    const template = receipt("t", { vendor: "Markt", category: "Büro", taxCase: "standard", vatRate: 7 });
    const read = receipt("r", { extractionStatus: "ready", grossAmount: 119, netAmount: 100, vatAmount: 19, vatRate: 19 });
    expect(applyTemplate(read, template, true)).toMatchObject({ vatRate: 19, vatAmount: 19, category: "Büro" });
  });
});
