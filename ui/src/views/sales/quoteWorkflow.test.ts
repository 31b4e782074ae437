import { describe, expect, it } from "vitest";
import { sampleInvoice, sampleLine, sampleProfile } from "../../documents/fixtures";
import type { InvoiceData } from "../../documents/model";
import { withIssueDate } from "./copies";
import { toReceipt } from "./document";
import { confirmationOf, deliveryNoteOf, followUpQuote, openDeliveries, quoteDateProblem } from "./quoteWorkflow";
import { quoteActions } from "./QuotesSegment";

const TODAY = "2026-11-20";
const quoteDocument = (over: Partial<InvoiceData> = {}) => sampleInvoice({
  documentType: "quote", invoiceNumber: "AN-261120-0900-AB12", issueDate: TODAY, serviceDate: TODAY, dueDate: "2026-12-20",
  lines: [sampleLine({ id: "l1", description: "Website-Relaunch", quantity: 10, unitPrice: 120, discountPercent: 5 }), sampleLine({ id: "l2", description: "Hosting", quantity: 12, unitPrice: 9 })],
  ...over,
});
const quote = (over: Partial<InvoiceData> & { quoteDecision?: string } = {}) => ({ ...toReceipt(quoteDocument(over), null, "Angebote"), id: "q1", invoiceNumber: "AN-261120-0900-AB12" });

describe("the quote rules", () => {
  it("move the valid-until date with the quote date by the same number of days", () => {
    const moved = withIssueDate(quoteDocument({ issueDate: "2026-11-18", serviceDate: "2026-11-18", dueDate: "2026-12-18" }), TODAY);
    expect([moved.issueDate, moved.serviceDate, moved.dueDate]).toEqual([TODAY, TODAY, "2026-12-20"]);
  });

  it("issue a quote only when dated today, and store it only with a valid date", () => {
    expect(quoteDateProblem(quoteDocument({ issueDate: "2026-11-19" }), TODAY, false)).toBeNull();
    expect(quoteDateProblem(quoteDocument({ issueDate: "2026-11-19" }), TODAY, true)).toBe("Ein Angebot wird mit dem heutigen Datum ausgestellt, nicht mit dem 2026-11-19.");
    expect(quoteDateProblem(quoteDocument({ issueDate: "" }), TODAY, false)).toBe("Ein gültiges Angebotsdatum angeben.");
  });

  it("make a new version that refers to the old quote and drops its decision", () => {
    const version = followUpQuote(quote({ quoteDecision: "rejected" }), sampleProfile(), "2026-11-25");
    expect(version).toMatchObject({ referenceDocumentId: "q1", referenceInvoiceNumber: "AN-261120-0900-AB12", invoiceNumber: "", issueDate: "2026-11-25", dueDate: "2026-12-25" });
    expect(version).not.toHaveProperty("quoteDecision");
  });

  it("confirm only lines above 0 with their quantity and discount, keeping the quoted lines", () => {
    const confirmation = confirmationOf(quote(), [{ id: "l1", quantity: 4, discountPercent: 10 }, { id: "l2", quantity: 0, discountPercent: 0 }], "2026-12-01", new Date(2026, 10, 20, 9, 30), TODAY);
    expect(confirmation).toMatchObject({ documentType: "order-confirmation", referenceDocumentId: "q1", referenceInvoiceNumber: "AN-261120-0900-AB12", serviceDate: "2026-12-01", dueDate: "", closingText: "" });
    expect(confirmation.invoiceNumber).toMatch(/^AB-261120-0930-/);
    expect(confirmation.lines.map((line) => [line.id, line.quantity, line.discountPercent])).toEqual([["l1", 4, 10]]);
    expect(confirmation.quoteLines).toHaveLength(2);
    expect(confirmation.introText).toBe("Hiermit bestätigen wir den Auftrag auf Basis des Angebots AN-261120-0900-AB12 wie folgt:");
  });

  it("deliver what is still open after earlier notes, never below 0, with no prices", () => {
    const order = quoteDocument();
    const earlier = [{ ...order, lines: [{ ...order.lines[0]!, quantity: 3 }] }, { ...order, lines: [{ ...order.lines[0]!, quantity: 8 }, { ...order.lines[1]!, quantity: 2 }] }];
    const open = openDeliveries(order, earlier);
    expect([...open.entries()]).toEqual([["l1", 0], ["l2", 10]]);
    const note = deliveryNoteOf(order, "AB-1", "q1", new Map([["l1", 0], ["l2", 2.5]]), "2026-11-22", new Date(2026, 10, 22, 8, 0));
    expect(note).toMatchObject({ documentType: "delivery-note", referenceInvoiceNumber: "AB-1", referenceDocumentId: "q1", issueDate: "2026-11-22", serviceDate: "2026-11-22", introText: "", closingText: "" });
    expect(note.lines.map((line) => [line.id, line.quantity, line.unitPrice, line.discountPercent])).toEqual([["l2", 2.5, 0, 0]]);
  });
  it("offer a billed quote a further invoice of what is still open, but no advance invoice", () => {
    expect(quoteActions("billed")).toEqual(["invoice", "confirmation", "delivery"]);
    expect(quoteActions("accepted")).toEqual(["invoice", "advance", "confirmation", "delivery"]);
  });
});
