import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { sampleInvoice, sampleLine, sampleProfile } from "../../documents/fixtures";
import type { InvoiceData } from "../../documents/model";
import type { Receipt } from "../receipts/model";
import { Composer } from "./Composer";
import { activeCustomers, isInvoiceDraft, isIssuedDocument, toReceipt, type Customer } from "./document";
import { issuedToday } from "./workflow";
import { withDefaultTaxMode } from "./ProfileDialog";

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

  it("move a past issue date to today and keep the time to pay", () => {
    const moved = issuedToday({ ...sampleInvoice(), issueDate: "2026-10-01", serviceDate: "2026-10-01", dueDate: "2026-10-15" }, "2026-10-05");
    expect([moved.issueDate, moved.serviceDate, moved.dueDate]).toEqual(["2026-10-05", "2026-10-05", "2026-10-19"]);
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
