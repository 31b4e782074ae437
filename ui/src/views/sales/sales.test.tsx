import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { sampleInvoice, sampleLine, sampleProfile } from "../../documents/fixtures";
import type { InvoiceData } from "../../documents/model";
import type { Receipt } from "../receipts/model";
import { Composer } from "./Composer";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { activeCustomers, isInvoiceDraft, isIssuedDocument, isPlannedDraft, toReceipt, type Customer } from "./document";
import { awaitingAnswer, quoteState, type QuoteItem } from "./quotes";
import { deleteIssuedInvoice, deletionGroup, issuedToday, matchesDocument, prepareCancellation } from "./workflow";
import { NumberConflicts } from "./InvoiceRows";
import { withDefaultTaxMode } from "./ProfileEditor";
import { withIssueDate } from "./copies";

const twoRates = sampleInvoice({ lines: [sampleLine({ quantity: 10, unitPrice: 85 }), sampleLine({ description: "Fachbuch", quantity: 2, unitPrice: 24.9, vatRate: 7 })] });

describe("documents as receipts", () => {
  it("carry the signed totals, the single rate only when there is one, and the stored file of the existing receipt", () => {
    const receipt = toReceipt(twoRates, null, "Dienstleistungen", new Date("2026-10-05T10:00:00Z"));
    expect(receipt).toMatchObject({ kind: "income", vendor: "Nordlicht Media GmbH", netAmount: 899.8, vatAmount: 164.99, grossAmount: 1064.79, vatRate: null, taxCase: "standard", status: "Zu prüfen" });
    const credit = toReceipt({ ...sampleInvoice(), documentType: "credit-note" }, { ...receipt, originalPath: "a.pdf", versionEventId: "e1" } as Receipt, null);
    expect(credit).toMatchObject({ id: receipt.id, grossAmount: -1213.8, netAmount: -1020, vatRate: 19, originalPath: "a.pdf", versionEventId: "e1", category: "Dienstleistungen" });
  });

  it("tell issued invoices from drafts and leave quotes out", () => {
    const draft = toReceipt(sampleInvoice(), null, null);
    expect([isInvoiceDraft(draft), isIssuedDocument(draft)]).toEqual([true, false]);
    expect(isIssuedDocument({ ...draft, originalPath: "x.pdf" })).toBe(true);
    expect(isInvoiceDraft(toReceipt(sampleInvoice({ documentType: "quote" }), null, null))).toBe(false);
  });

  it("offer only customers that are neither suppliers, archived nor merged", () => {
    const customers: Customer[] = [
      { id: "a", name: "A" }, { id: "b", name: "B", role: "supplier" }, { id: "c", name: "C", archivedAt: "2026-01-01" }, { id: "d", name: "D", mergedInto: "a" },
      { id: "e", name: "E", role: "both" },
    ];
    expect(activeCustomers(customers).map((customer) => customer.id)).toEqual(["a", "e"]);
  });

  it("issue a past draft today with its due date kept, while choosing today first moves the due date too", () => {
    const draft = { ...sampleInvoice(), issueDate: "2026-10-01", serviceDate: "2026-10-01", dueDate: "2026-10-15" };
    const kept = issuedToday(draft, "2026-10-05");
    expect([kept.issueDate, kept.serviceDate, kept.dueDate]).toEqual(["2026-10-05", "2026-10-01", "2026-10-15"]);
    const moved = issuedToday(withIssueDate(draft, "2026-10-05"), "2026-10-05");
    expect([moved.issueDate, moved.serviceDate, moved.dueDate]).toEqual(["2026-10-05", "2026-10-05", "2026-10-19"]);
    expect(issuedToday({ ...draft, issueDate: "2026-10-09" }, "2026-10-05").issueDate).toBe("2026-10-09");
  });
});

describe("the profile's default tax treatment", () => {
  it("drops the VAT rate outside standard taxation and brings 19 % back", () => {
    const reduced = { ...sampleProfile(), defaultVatRate: 7 };
    expect(withDefaultTaxMode(reduced, "standard").defaultVatRate).toBe(7);
    const small = withDefaultTaxMode(reduced, "small-business");
    expect([small.defaultTaxMode, small.defaultVatRate]).toEqual(["small-business", 0]);
    expect(withDefaultTaxMode(small, "standard").defaultVatRate).toBe(19);
  });
});

describe("the composer", () => {
  const props = (document: InvoiceData, onChange = vi.fn()) => ({
    document, existing: null, category: "Dienstleistungen", customers: [{ id: "k1", name: "Atelier Blau", email: "post@blau.example", city: "Hamburg", street: "Elbchaussee 1", postalCode: "22763" }],
    busy: false, onChange, onCategory: vi.fn(), onSave: vi.fn(), onIssue: vi.fn(), onClose: vi.fn(),
  });

  it("shows the totals per VAT rate and offers to issue an e-invoice", () => {
    render(<Composer {...props(twoRates)} />);
    const dialog = screen.getByRole("dialog");
    const totals = dialog.querySelector(".sales-totals")!.textContent!.replace(/\u00a0/g, " ");
    expect(totals).toBe("Nettosumme899,80 €Umsatzsteuer 19 % auf 850,00 €161,50 €Umsatzsteuer 7 % auf 49,80 €3,49 €Gesamtbetrag1.064,79 €");
    expect(within(dialog).getByRole("button", { name: "Als E-Rechnung ausstellen" })).toBeTruthy();
  });

  it("warns in bold that a domestic invoice from 2027 without an IBAN goes out as a plain PDF", () => {
    const invoice = sampleInvoice({ buyerReference: "", issueDate: "2027-02-01", serviceDate: "2027-02-01", dueDate: "2027-02-15" }, { iban: "" });
    render(<Composer {...props(invoice)} />);
    const warning = screen.getByText("Diese Rechnung geht als einfaches PDF hinaus; an inländische Unternehmen ist ab 2027 eine E-Rechnung Pflicht.");
    expect(warning.tagName).toBe("STRONG");
    expect(screen.getByRole("button", { name: "Als PDF ausstellen" })).toBeTruthy();
  });

  it("names the open points and takes a stored customer as recipient", () => {
    const onChange = vi.fn();
    const empty = { ...twoRates, recipient: { ...twoRates.recipient, name: "", street: "", city: "" } };
    render(<Composer {...props(empty, onChange)} />);
    expect(screen.getByText("1 Angabe offen")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Gespeicherter Kunde"), { target: { value: "k1" } });
    expect(onChange.mock.calls[0][0].recipient).toMatchObject({ name: "Atelier Blau", city: "Hamburg", country: "Deutschland" });
  });
});

describe("the invoice workflow", () => {
  const issued = (patch: Partial<Receipt>): Receipt => ({ ...toReceipt(sampleInvoice(), null, null), originalPath: "r.pdf", versionEventId: "e1", ...patch });

  it("groups an invoice with every cancellation of it, from either side", () => {
    const original = issued({ id: "a" });
    const cancellation = issued({ id: "b", cancelsReceiptId: "a", versionEventId: "e2", invoiceNumber: "S-1" });
    const group = deletionGroup(cancellation, [original, cancellation]);
    expect(group.original.id).toBe("a");
    expect(group.members).toEqual([{ id: "a", versionEventId: "e1" }, { id: "b", versionEventId: "e2" }]);
    expect(() => deletionGroup(cancellation, [cancellation])).toThrow("Die ursprüngliche Rechnung ist nicht mehr vorhanden.");
  });

  it("deletes a group only when the original's number is typed exactly", async () => {
    const transport = new FakeTransport({ delete_issued_invoice: () => ({}) });
    setTransport(transport);
    const original = issued({ id: "a" });
    const cancellation = issued({ id: "b", cancelsReceiptId: "a", invoiceNumber: "S-1" });
    expect(await deleteIssuedInvoice(cancellation, [original, cancellation], "S-1", "test")).toBe(false);
    expect(transport.calls).toHaveLength(0);
    expect(await deleteIssuedInvoice(cancellation, [original, cancellation], original.invoiceNumber, "mistake")).toBe(true);
    expect(transport.calls[0]!.args).toMatchObject({ id: "a", confirmationInvoiceNumber: original.invoiceNumber, reason: "mistake" });
  });

  it("refuses to cancel an invoice whose stored amounts differ from its lines", async () => {
    const transport = new FakeTransport({ prepare_invoice_cancellation: () => ({}) });
    setTransport(transport);
    const tampered = issued({ id: "a", grossAmount: 999 });
    expect(matchesDocument(issued({ id: "a" }), sampleInvoice())).toBe(true);
    await expect(prepareCancellation(tampered, "Falscher Betrag", "2026-10-06")).rejects.toThrow("Die gespeicherten Beträge passen nicht");
    expect(transport.calls).toHaveLength(0);
  });

  it("names each invoice sharing a number and opens the one chosen", () => {
    const onOpen = vi.fn();
    const receipts = [{ ...toReceipt(sampleInvoice(), null, null), id: "a" }, { ...toReceipt(sampleInvoice(), null, null), id: "b", vendor: "" }];
    render(<NumberConflicts conflicts={[{ number: "R-7", receiptIds: ["a", "b"] }]} receipts={receipts} onOpen={onOpen} />);
    expect(screen.getByRole("heading", { name: "R-7" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Rechnung 2: ohne Empfänger, 05.10.2026" }));
    expect(onOpen).toHaveBeenCalledWith("b");
    expect(screen.getByRole("button", { name: "Rechnung 1: Nordlicht Media GmbH, 05.10.2026" })).toBeTruthy();
  });

  it("lists only drafts dated on the day they were made, not planned ones", () => {
    const draft = toReceipt(sampleInvoice(), null, null, new Date("2026-10-05T09:00:00Z"));
    expect(isPlannedDraft(draft)).toBe(false);
    expect(isPlannedDraft({ ...draft, invoiceDate: "2026-10-09" })).toBe(true);
  });
});

describe("the quote states", () => {
  const quote = (patch: Record<string, unknown> = {}, receipt: Partial<QuoteItem> = {}): QuoteItem =>
    ({ ...toReceipt({ ...sampleInvoice({ documentType: "quote", dueDate: "2026-11-04" }), ...patch }, null, "Angebote"), ...receipt });

  it.each([
    [quote(), "draft"],
    [quote({}, { originalPath: "q.pdf" }), "issued"],
    [quote({ dueDate: "2026-10-01" }, { originalPath: "q.pdf" }), "expired"],
    [quote({ quoteDecision: "accepted" }, { originalPath: "q.pdf" }), "accepted"],
    [quote({ quoteDecision: "accepted" }, { originalPath: "q.pdf", billed: true }), "billed"],
    [quote({ quoteDecision: "rejected" }, { originalPath: "q.pdf" }), "rejected"],
    [quote({ quoteDecision: "accepted" }, { originalPath: "q.pdf", replacedBy: "AN-2" }), "replaced"],
  ])("gives %# the state %s", (item, state) => {
    expect(quoteState(item, "2026-10-10")).toBe(state);
  });

  it("awaits an answer once sent, with the first reply and the latest decision mail", () => {
    const history = [
      { type: "quote", status: "prepared", channel: "smtp", createdAt: "2026-10-06T08:00:00Z" },
      { type: "quote", status: "sent", channel: "smtp", createdAt: "2026-10-07T08:00:00Z", repliedAt: "2026-10-08T10:00:00Z" },
      { type: "quote", status: "sent", channel: "smtp", createdAt: "2026-10-02T08:00:00Z", decisionMail: { decision: "accepted", from: "a@b.example", at: "2026-10-09T08:00:00Z" } },
    ];
    expect(awaitingAnswer(quote({}, { originalPath: "q.pdf" }), "2026-10-10")).toBeNull();
    expect(awaitingAnswer(quote({ deliveryHistory: history }, { originalPath: "q.pdf" }), "2026-10-10")).toEqual({
      sentAt: "2026-10-07T08:00:00Z", repliedAt: "2026-10-08T10:00:00Z", decisionMail: { decision: "accepted", from: "a@b.example", at: "2026-10-09T08:00:00Z" },
    });
  });
});
