import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sampleInvoice, sampleLine } from "../../documents/fixtures";
import type { CustomFieldDefinition, InvoiceData } from "../../documents/model";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { Composer } from "./Composer";
import { eurVatFromRate, fieldOffers, type AdvanceOffer } from "./ComposerSections";

const customers = [{ id: "k1", name: "Atelier Blau" }];
const props = (document: InvoiceData, onChange = vi.fn(), extra: Record<string, unknown> = {}) => ({
  document, existing: null, category: "Dienstleistungen", customers, busy: false, onChange,
  onCategory: vi.fn(), onSave: vi.fn(), onIssue: vi.fn(), onClose: vi.fn(), ...extra,
});
const last = (onChange: ReturnType<typeof vi.fn>) => onChange.mock.calls.at(-1)![0] as InvoiceData;
const totalsText = () => screen.getByRole("dialog").querySelector(".sales-totals")!.textContent!.replace(/\u00a0/g, " ");

const advance = (number: string, patch: Partial<AdvanceOffer> = {}): AdvanceOffer => {
  const reference = { receiptId: `r-${number}`, invoiceNumber: number, issueDate: "2026-09-01", taxGroups: [{ rate: 19, net: 100, tax: 19 }] };
  return { invoice: reference, gross: 119, paid: true, sameOrder: true, deduction: reference, ...patch };
};

let transport: FakeTransport;
beforeEach(() => {
  vi.useFakeTimers();
  transport = new FakeTransport({ invoice_advances_of: () => [], margin_purchases: () => [] });
  setTransport(transport);
});
afterEach(() => vi.useRealTimers());

const settle = async (ms = 300) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

describe("the composer's advances", () => {
  it("asks once for two changes within 300 ms and offers each advance to deduct", async () => {
    transport.on("invoice_advances_of", () => [advance("AR-1")]);
    const onChange = vi.fn();
    const { rerender } = render(<Composer {...props(sampleInvoice(), onChange)} />);
    await settle(100);
    rerender(<Composer {...props(sampleInvoice({ issueDate: "2026-10-06" }), onChange)} />);
    await settle(100);
    rerender(<Composer {...props(sampleInvoice({ issueDate: "2026-10-07" }), onChange)} />);
    await settle();
    expect(transport.calls.filter((call) => call.command === "invoice_advances_of")).toHaveLength(1);
    const box = screen.getByRole("checkbox", { name: /Anzahlung AR-1 vom .* abziehen/ });
    fireEvent.click(box);
    expect(last(onChange).advances).toEqual([advance("AR-1").deduction]);
  });

  it("shows the deduction and the amount due, and unticking the last advance removes the list", async () => {
    const onChange = vi.fn();
    const invoice = sampleInvoice({ advances: [advance("AR-1").deduction!] });
    render(<Composer {...props(invoice, onChange)} />);
    await settle();
    expect(totalsText()).toContain("abzüglich Anzahlung AR-1-119,00 €Zahlbetrag1.094,80 €");
    fireEvent.click(screen.getByRole("checkbox", { name: /AR-1/ }));
    expect("advances" in last(onChange)).toBe(false);
  });

  it("warns of an unpaid advance of the same order and asks before issuing", async () => {
    transport.on("invoice_advances_of", () => [advance("AR-2", { paid: false, deduction: undefined })]);
    const onIssue = vi.fn();
    render(<Composer {...props(sampleInvoice(), vi.fn(), { onIssue })} />);
    await settle();
    expect(screen.getByText(/Die Anzahlungsrechnung AR-2 über 119,00 € ist noch nicht bezahlt/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Als E-Rechnung ausstellen" }));
    expect(onIssue).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Trotzdem ausstellen" }));
    expect(onIssue).toHaveBeenCalledOnce();
  });

  it("offers an advance paid in full whose received amount is null, and names the part received of one paid in part", async () => {
    const full = advance("AR-3");
    full.deduction = { ...full.deduction!, received: null };
    const part = advance("AR-4");
    part.deduction = { ...part.deduction!, received: 50 };
    transport.on("invoice_advances_of", () => [full, part]);
    render(<Composer {...props(sampleInvoice())} />);
    await settle();
    expect(screen.getByRole("checkbox", { name: "Anzahlung AR-3 vom 01.09.2026 über 119,00\u00a0€ abziehen" })).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "Erhaltenen Teil der Anzahlung AR-4 vom 01.09.2026 über 50,00\u00a0€ abziehen" })).toBeTruthy();
  });

  it("names a failed lookup and offers nothing", async () => {
    transport.on("invoice_advances_of", () => {
      throw "Datenbank gesperrt";
    });
    render(<Composer {...props(sampleInvoice())} />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Die Anzahlungen konnten nicht geladen werden: Datenbank gesperrt");
  });

  it("does not look up advances for an advance invoice", async () => {
    render(<Composer {...props(sampleInvoice({ advanceInvoice: true }))} />);
    await settle();
    expect(transport.calls.some((call) => call.command === "invoice_advances_of")).toBe(false);
    expect(screen.queryByRole("heading", { name: "Anzahlungen" })).toBeNull();
  });
});

describe("the composer's trade-ins", () => {
  it("are offered under the margin scheme, deducted from the amount due, and the last removal drops them", async () => {
    const onChange = vi.fn();
    const { rerender } = render(<Composer {...props(sampleInvoice(), onChange, { marginScheme: true })} />);
    fireEvent.click(screen.getByRole("button", { name: "Inzahlungnahme hinzufügen" }));
    const added = last(onChange);
    expect(added.tradeIns).toHaveLength(1);
    const filled = { ...added, tradeIns: [{ ...added.tradeIns![0]!, description: "Altgerät", amount: 200 }] };
    rerender(<Composer {...props(filled, onChange, { marginScheme: true })} />);
    expect(totalsText()).toContain("abzüglich Inzahlungnahme-200,00 €Zahlbetrag1.013,80 €");
    fireEvent.click(screen.getByRole("button", { name: "Inzahlungnahme 1 entfernen" }));
    expect("tradeIns" in last(onChange)).toBe(false);
  });

  it("are not offered without the margin scheme or on an advance invoice", () => {
    const { rerender } = render(<Composer {...props(sampleInvoice())} />);
    expect(screen.queryByRole("button", { name: "Inzahlungnahme hinzufügen" })).toBeNull();
    rerender(<Composer {...props(sampleInvoice({ advanceInvoice: true }), vi.fn(), { marginScheme: true })} />);
    expect(screen.queryByRole("button", { name: "Inzahlungnahme hinzufügen" })).toBeNull();
  });
});

describe("the composer's margin lines", () => {
  it("choosing § 25a gives a margin and a purchase sets the purchase price to its open value", async () => {
    transport.on("margin_purchases", () => [{ receiptId: "p1", vendor: "Privat", purpose: "Kamera", invoiceNumber: "A-7", invoiceDate: "2026-09-02", grossCents: 30000, soldCents: 0 }]);
    const onChange = vi.fn();
    const invoice = sampleInvoice({ lines: [sampleLine({ quantity: 1, unitPrice: 500 })] });
    const { rerender } = render(<Composer {...props(invoice, onChange, { marginScheme: true })} />);
    fireEvent.change(screen.getByLabelText("USt."), { target: { value: "margin" } });
    const margin = last(onChange);
    expect(margin.lines[0]!.margin).toEqual({ purchasePrice: 0 });
    rerender(<Composer {...props(margin, onChange, { marginScheme: true })} />);
    await settle(0);
    expect(screen.getByText("Ohne Einkaufspreis wird der ganze Betrag als Marge versteuert.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Ankauf"), { target: { value: "p1" } });
    const linked = last(onChange);
    expect(linked.lines[0]!.margin).toEqual({ purchasePrice: 300, purchaseReceiptId: "p1" });
    rerender(<Composer {...props(linked, onChange, { marginScheme: true })} />);
    expect(screen.getByRole("dialog").querySelector(".sales-margin .field-hint")!.textContent!.replace(/\u00a0/g, " ")).toBe("Marge 200,00 €, darin 31,93 € Umsatzsteuer (19 %)");
    expect(transport.calls.filter((call) => call.command === "margin_purchases")).toEqual([{ command: "margin_purchases", args: { excluding: null } }]);
  });

  it("switching to small business removes every margin", () => {
    const onChange = vi.fn();
    const invoice = sampleInvoice({ lines: [sampleLine({ quantity: 1, unitPrice: 500, margin: { purchasePrice: 100 } })] });
    render(<Composer {...props(invoice, onChange, { marginScheme: true })} />);
    fireEvent.change(screen.getByLabelText("Steuerfall"), { target: { value: "small-business" } });
    expect(last(onChange).lines[0]!.margin).toBeUndefined();
  });
});

describe("the composer's custom fields", () => {
  const definitions: CustomFieldDefinition[] = [
    { id: "f1", label: "Kommission", labelEn: "", kind: "text", place: "header", group: "", groupEn: "" },
    { id: "f2", label: "Fahrzeug", labelEn: "", kind: "text", place: "after-lines", group: "Fahrzeug", groupEn: "" },
    { id: "f3", label: "Kilometer", labelEn: "", kind: "number", unit: "km", place: "after-lines", group: "Fahrzeug", groupEn: "" },
  ];

  it("offer the groups of several fields, each field not yet on the document, and a new one", () => {
    const offers = fieldOffers(sampleInvoice(), definitions).map((offer) => offer.label);
    expect(offers).toEqual(["Gruppe Fahrzeug", "Kommission", "Fahrzeug: Fahrzeug", "Fahrzeug: Kilometer"]);
    const present = sampleInvoice({ fields: [{ ...definitions[2]!, value: "" }] });
    expect(fieldOffers(present, definitions).map((offer) => offer.label)).toEqual(["Kommission", "Fahrzeug: Fahrzeug"]);
  });

  it("add a group, and a new field remembered in the profile with its trimmed label", () => {
    const onChange = vi.fn();
    const onRememberField = vi.fn();
    render(<Composer {...props(sampleInvoice(), onChange, { definitions, onRememberField })} />);
    fireEvent.change(screen.getByLabelText("Feld hinzufügen"), { target: { value: "group:Fahrzeug" } });
    expect(last(onChange).fields!.map((field) => field.id)).toEqual(["f2", "f3"]);
    fireEvent.change(screen.getByLabelText("Feld hinzufügen"), { target: { value: "new" } });
    const form = screen.getByRole("group", { name: "Neues Feld" });
    expect((within(form).getByRole("button", { name: "Hinzufügen" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(form).getByLabelText("Bezeichnung"), { target: { value: "  Projekt  " } });
    fireEvent.click(within(form).getByRole("checkbox"));
    fireEvent.click(within(form).getByRole("button", { name: "Hinzufügen" }));
    expect(last(onChange).fields!.at(-1)).toMatchObject({ label: "Projekt", kind: "text", place: "after-lines", value: "" });
    expect(onRememberField.mock.calls[0][0]).toMatchObject({ label: "Projekt" });
  });

  it("show a field's value, mark required ones and remove a field", () => {
    const onChange = vi.fn();
    const document = sampleInvoice({ fields: [{ ...definitions[0]!, required: true, value: "K-12" }] });
    render(<Composer {...props(document, onChange)} />);
    expect((screen.getByLabelText("Kommission *") as HTMLInputElement).value).toBe("K-12");
    fireEvent.click(screen.getByRole("button", { name: "„Kommission“ entfernen" }));
    expect("fields" in last(onChange)).toBe(false);
  });
});

describe("the euro VAT of a foreign-currency invoice", () => {
  it("is computed from the month's rate of the service month", async () => {
    transport.on("monthly_exchange_rate", (args) => ({ ...(args as object), foreignUnitsPerEur: 0.9412 }));
    const onChange = vi.fn();
    const invoice = sampleInvoice({ currency: "CHF" });
    render(<Composer {...props(invoice, onChange)} />);
    fireEvent.click(screen.getByRole("button", { name: "Monatskurs verwenden" }));
    await settle(0);
    expect(transport.calls.find((call) => call.command === "monthly_exchange_rate")!.args).toEqual({ currency: "CHF", month: invoice.serviceDate.slice(0, 7) });
    expect(last(onChange).vatAmountEur).toBe(eurVatFromRate(193.8, 0.9412));
    expect(eurVatFromRate(193.8, 0.9412)).toBe(205.91);
  });
});
