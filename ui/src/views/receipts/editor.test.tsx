import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../../client/invoke";
import { FakeTransport, RawPayload } from "../../client/transport";
import type { Customer } from "../sales/document";
import { emptyPartner } from "../masterData/partners";
import { ReceiptEditor, shownFrom, type SaveExtras } from "./Editor";
import { defaultBreakfastRate, furtherDetailsNeeded } from "./EditorSections";
import type { Receipt } from "./model";
import { newReceipt } from "./rules";

const context = { taxModel: "standard", deducts: true, now: new Date(2026, 2, 1), tax: { quarterly: false, extended: false, recentVatPayment: null } };
const partner = (id: string, name: string): Customer => ({ ...emptyPartner(), id, name, role: "supplier" });

function Harness({ start, partners = [], onSave, savedVersion = 0, taxModel = "standard", fiscalYearStartMonth = 1, watch }: {
  start: Receipt; partners?: Customer[]; onSave: (archive: boolean, extras: SaveExtras) => void; savedVersion?: number; taxModel?: string;
  fiscalYearStartMonth?: number; watch?: (receipt: Receipt) => void;
}) {
  const [receipt, setReceipt] = useState(start);
  watch?.(receipt);
  return (
    <ReceiptEditor receipt={receipt} deducts busy={false} progress={null} onSave={onSave} onExtract={() => {}} onPayments={() => {}}
                   onDelete={() => {}} onClose={() => {}} update={(change) => setReceipt(change)} savedVersion={savedVersion}
                   partners={partners} context={{ ...context, taxModel, fiscalYearStartMonth }} onError={() => {}} onAttach={() => {}} />
  );
}

const expense = (patch: Partial<Receipt> = {}): Receipt => ({
  ...newReceipt(new Date(2026, 2, 1), "r1"), grossAmount: 11.9, netAmount: 10, vatAmount: 1.9, deductibleVatAmount: 1.9, ...patch,
});

afterEach(() => localStorage.clear());

describe("the receipt editor's partner", () => {
  it("links the one stored partner that matches exactly and sends it with the save", async () => {
    const stored = partner("p1", "Papierhaus GmbH");
    setTransport(new FakeTransport({ match_partners: () => [{ id: "p1", exact: true, similarity: 1 }] }));
    const onSave = vi.fn();
    render(<Harness start={expense({ vendor: "Papierhaus GmbH" })} partners={[stored]} onSave={onSave} />);
    expect(await screen.findByText("Mit „Papierhaus GmbH“ verknüpft.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Fertig" }));
    expect(onSave).toHaveBeenCalledWith(true, expect.objectContaining({ partner: stored }));
  });

  it("links none of two exact matches and says so", async () => {
    setTransport(new FakeTransport({ match_partners: () => [{ id: "a", exact: true, similarity: 1 }, { id: "b", exact: true, similarity: 1 }] }));
    render(<Harness start={expense({ vendor: "Müller" })} partners={[partner("a", "Müller"), partner("b", "Müller")]} onSave={() => {}} />);
    expect(await screen.findByText("Mehrere Partner heißen so. Wähle den richtigen aus.")).toBeTruthy();
  });

  it("proposes a new supplier with the address the document names, created on save", async () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    const onSave = vi.fn();
    const text = "Absender\nNordlicht Design GmbH\nHafenstraße 12\n20457 Hamburg\nRechnung 17\nGesamt 119,00 €";
    render(<Harness start={expense({ vendor: "Nordlicht Design GmbH", extractedText: text })} onSave={onSave} />);
    fireEvent.click(screen.getByRole("button", { name: "„Nordlicht Design GmbH“ als neuen Lieferanten anlegen" }));
    expect(screen.getByText("„Nordlicht Design GmbH“ wird beim Speichern angelegt")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("E-Mail"), { target: { value: "info@nordlicht.example" } });
    fireEvent.click(screen.getByRole("button", { name: "Für später speichern" }));
    const sent = onSave.mock.calls[0]![1] as SaveExtras;
    expect(sent.partner).toMatchObject({ id: "", role: "supplier", name: "Nordlicht Design GmbH", street: "Hafenstraße 12", postalCode: "20457",
      city: "Hamburg", email: "info@nordlicht.example" });
  });

  it("offers to move a purpose out of the vendor name and sends no partner once declined", async () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    const onSave = vi.fn();
    render(<Harness start={expense({ vendor: "Telekom - Mobilfunk März", partnerId: "t1" })} partners={[partner("t1", "Telekom")]} onSave={onSave} />);
    fireEvent.click(screen.getByRole("button", { name: "„Mobilfunk März“ nach „Wofür“ verschieben" }));
    expect((screen.getByLabelText("Wofür") as HTMLInputElement).value).toBe("Mobilfunk März");
    fireEvent.click(screen.getByRole("button", { name: "Verknüpfung lösen" }));
    fireEvent.click(screen.getByRole("button", { name: "Fertig" }));
    expect(onSave).toHaveBeenCalledWith(true, expect.objectContaining({ partner: null }));
  });

  it("stops a save with an empty partner name before any command", () => {
    setTransport(new FakeTransport({}));
    const onSave = vi.fn();
    render(<Harness start={expense()} onSave={onSave} />);
    fireEvent.click(screen.getByRole("button", { name: "Fertig" }));
    expect(onSave).not.toHaveBeenCalled();
  });
});

describe("the receipt editor's payment", () => {
  it("sends a changed simple payment with the versions it replaces, and nothing while unchanged", async () => {
    const summary = { receiptId: "r1", paidAmountCents: 11900, remainingAmountCents: 0, paymentDate: "2026-03-02", conflicted: false, simple: true,
      versions: ["v7"], paymentCount: 1, reminderCents: 0 };
    setTransport(new FakeTransport({ match_partners: () => [], receipt_context: () => ({ receipts: [], payments: [summary], states: [] }) }));
    const onSave = vi.fn();
    render(<Harness start={expense({ vendor: "Papierhaus", grossAmount: 119, netAmount: 100, vatAmount: 19, versionEventId: "e1" })} onSave={onSave} />);
    const date = await screen.findByLabelText("Vollständig bezahlt am") as HTMLInputElement;
    await waitFor(() => expect(date.value).toBe("2026-03-02"));
    fireEvent.click(screen.getByRole("button", { name: "Für später speichern" }));
    expect(onSave.mock.calls[0]![1]).not.toHaveProperty("payment");
    fireEvent.change(date, { target: { value: "2026-03-05" } });
    fireEvent.click(screen.getByRole("button", { name: "Für später speichern" }));
    expect((onSave.mock.calls[1]![1] as SaveExtras).payment).toEqual({ payment: { date: "2026-03-05" }, expectedVersions: ["v7"] });
  });

  it("leaves managed payments to the payment dialog", async () => {
    const summary = { receiptId: "r1", paidAmountCents: 5000, remainingAmountCents: 6900, conflicted: false, simple: false, versions: ["v1"],
      paymentCount: 2, reminderCents: 0 };
    setTransport(new FakeTransport({ match_partners: () => [], receipt_context: () => ({ receipts: [], payments: [summary], states: [] }) }));
    const onSave = vi.fn();
    render(<Harness start={expense({ vendor: "Papierhaus", grossAmount: 119, versionEventId: "e1" })} onSave={onSave} />);
    expect(await screen.findByText(/Bezahlt: 50,00/)).toBeTruthy();
    expect(screen.queryByLabelText("Vollständig bezahlt am")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Fertig" }));
    expect(onSave.mock.calls[0]![1]).not.toHaveProperty("payment");
  });
});

describe("the receipt editor's sections", () => {
  it.each([
    [80001, true],
    [80000, false],
  ])("opens the further details by itself for an expense of net %d cents: %s", (cents, open) => {
    expect(furtherDetailsNeeded(expense({ netAmount: cents / 100, grossAmount: cents / 100 * 1.19 }), "standard")).toBe(open);
  });

  it.each([
    ["income", "tax-exempt", "standard", true],
    ["income", "standard", "standard", false],
    ["income", "standard", "small-business", true],
    ["income", "small-business", "small-business", false],
    ["expense", "reverse-charge", "standard", true],
    ["expense", "standard", "small-business", false],
  ] as const)("opens the further details of a %s receipt of tax case %s under the %s model: %s", (kind, taxCase, taxModel, open) => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    render(<Harness start={expense({ kind, taxCase, vendor: "Nordlicht" })} taxModel={taxModel} onSave={() => {}} />);
    const details = screen.getByText("Weitere Angaben").closest("details")!;
    expect(details.open).toBe(open);
  });

  it("shows a tax payment without purpose, booking and further details", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    const payment = expense({ vendor: "Finanzamt Hamburg", taxPayment: { tax: "income-tax", period: "2026-Q1" }, taxCase: "tax-exempt", category: "Einkommensteuer" });
    render(<Harness start={payment} onSave={() => {}} />);
    expect(screen.queryByLabelText("Wofür")).toBeNull();
    expect(screen.queryByText("Buchung")).toBeNull();
    expect(screen.queryByText("Weitere Angaben")).toBeNull();
    expect(screen.getByLabelText("Finanzamt")).toBeTruthy();
    expect((screen.getByLabelText("Steuer") as HTMLSelectElement).value).toBe("income-tax");
  });

  it("spreads the gross amount over several rates and offers the rest for the empty one", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    render(<Harness start={expense({ vendor: "Markt", grossAmount: 126, netAmount: 105.88, vatAmount: 20.12, vatRate: 19 })} onSave={() => {}} />);
    fireEvent.click(screen.getByLabelText("Mehrere Steuersätze"));
    expect(screen.getByText(/Noch nicht verteilt: 126,00/)).toBeTruthy();
    const [first] = screen.getAllByLabelText("Brutto");
    fireEvent.change(first!, { target: { value: "119,00" } });
    expect(screen.getByText(/Noch nicht verteilt: 7,00/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Rest hier eintragen" }));
    expect(screen.getByText("Der Bruttobetrag ist vollständig verteilt.")).toBeTruthy();
  });

  it("offers the draft a closed window left behind for the same saved version", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    const start = expense({ vendor: "Papierhaus" });
    const stored = { receipt: { ...start, purpose: "Druckerpapier" }, choice: { review: null, declinedFor: null }, payment: { date: "", amountEur: null, vatEurCents: null } };
    const baseline = JSON.stringify({ receipt: start, choice: { review: null, declinedFor: null }, payment: { date: "", amountEur: null, vatEurCents: null } });
    localStorage.setItem("moraven.unsaved.receipt:r1", JSON.stringify({ baseline, value: JSON.stringify(stored) }));
    render(<Harness start={start} onSave={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Wiederherstellen" }));
    expect((screen.getByLabelText("Wofür") as HTMLInputElement).value).toBe("Druckerpapier");
  });
});

describe("a VAT payment at a fiscal year's end", () => {
  const vat = (period: string) => expense({ vendor: "Finanzamt Hamburg", invoiceDate: "2027-01-08", taxPayment: { tax: "vat", period },
    taxCase: "tax-exempt", category: "Umsatzsteuer", vatRate: null, vatAmount: 0, deductibleVatAmount: 0 });

  it("offers the direct debit and says which payments still count for the old year", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    let shown: Receipt | null = null;
    render(<Harness start={vat("2026-12")} onSave={() => {}} watch={(receipt) => { shown = receipt; }} />);
    expect(screen.getByText(/Zahlungen bis zum 10. Januar zählen noch zum alten Jahr/)).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Per Lastschrift eingezogen"));
    expect(shown!.taxPayment).toEqual({ tax: "vat", period: "2026-12", directDebit: true });
  });

  it("names the tenth of the month after a fiscal year that ends in June", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    render(<Harness start={vat("2026-06")} fiscalYearStartMonth={7} onSave={() => {}} />);
    expect(screen.getByText(/Zahlungen bis zum 10\.07\.2026 zählen noch zum abgelaufenen Wirtschaftsjahr/)).toBeTruthy();
    expect(screen.getByLabelText("Per Lastschrift eingezogen")).toBeTruthy();
  });

  it("offers the years of the editor's day: the next one and the four before", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    render(<Harness start={vat("2026-12")} onSave={() => {}} />);
    const years = [...(screen.getByLabelText("Jahr") as HTMLSelectElement).options].map((option) => option.value);
    expect(years).toEqual(["2027", "2026", "2025", "2024", "2023", "2022"]);
  });

  it("offers no direct debit inside the year and drops it when the period moves there", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    render(<Harness start={vat("2026-11")} onSave={() => {}} />);
    expect(screen.queryByLabelText("Per Lastschrift eingezogen")).toBeNull();
    fireEvent.change(screen.getByLabelText("Zeitraum"), { target: { value: "12" } });
    fireEvent.click(screen.getByLabelText("Per Lastschrift eingezogen"));
    expect((screen.getByLabelText("Per Lastschrift eingezogen") as HTMLInputElement).checked).toBe(true);
    fireEvent.change(screen.getByLabelText("Zeitraum"), { target: { value: "Q3" } });
    expect(screen.queryByLabelText("Per Lastschrift eingezogen")).toBeNull();
    fireEvent.change(screen.getByLabelText("Zeitraum"), { target: { value: "Q4" } });
    expect((screen.getByLabelText("Per Lastschrift eingezogen") as HTMLInputElement).checked).toBe(false);
  });
});

describe("an asset's disposal", () => {
  const asset = (disposal?: { date: string; saleReceiptId?: string | null }) => expense({ vendor: "Laptop-Shop", category: "Anlage: Computer & Peripherie",
    grossAmount: 1190, netAmount: 1000, vatAmount: 190, deductibleVatAmount: 190, asset: { usefulLifeYears: 1, ...(disposal ? { disposal } : {}) } as Receipt["asset"] });

  it("offers the sales from the disposal year on and links the one chosen", async () => {
    const asked: unknown[] = [];
    const sale = { ...expense({ vendor: "Käufer GmbH", invoiceDate: "2026-09-01", grossAmount: 300 }), id: "s1", kind: "income", category: "Anlagenverkauf" };
    setTransport(new FakeTransport({ match_partners: () => [], receipt_page: (args) => {
      asked.push((args as { request: unknown }).request);
      return { items: [sale], totalItems: 1 };
    } }));
    let saved: Receipt | null = null;
    render(<Harness start={asset()} onSave={() => {}} watch={(receipt) => { saved = receipt; }} />);
    fireEvent.click(screen.getByText("Weitere Angaben"));
    fireEvent.click(screen.getByRole("button", { name: "Abgang erfassen" }));
    fireEvent.change(screen.getByLabelText("Abgang am"), { target: { value: "2026-08-15" } });
    const option = await screen.findByRole("option", { name: /Käufer GmbH/ });
    expect(asked.at(-1)).toMatchObject({ kind: "income", category: "Anlagenverkauf", yearFrom: "2026", pageSize: 200 });
    fireEvent.change(screen.getByLabelText("Verkaufsbeleg"), { target: { value: (option as HTMLOptionElement).value } });
    expect(saved!.asset).toMatchObject({ disposal: { date: "2026-08-15", saleReceiptId: "s1" } });
    fireEvent.change(screen.getByLabelText("Abgang am"), { target: { value: "" } });
    expect(saved!.asset).not.toHaveProperty("disposal");
  });

  it("names a chosen sale that the list does not hold", async () => {
    setTransport(new FakeTransport({ match_partners: () => [], receipt_page: () => ({ items: [], totalItems: 0 }) }));
    render(<Harness start={asset({ date: "2027-02-01", saleReceiptId: "gone" })} onSave={() => {}} />);
    fireEvent.click(screen.getByText("Weitere Angaben"));
    expect(((await screen.findByLabelText("Verkaufsbeleg")) as HTMLSelectElement).selectedOptions[0]!.textContent).toBe("Gewählter Verkaufsbeleg");
  });
});

describe("the pinned preview", () => {
  const scanned = () => expense({ vendor: "Kiosk", versionEventId: "e1", originalPath: "/w/o/bon.png", originalFileName: "bon.png", mimeType: "image/png" });

  it("is pinned until the user unpins it, and the next editor remembers that", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    const { unmount, container } = render(<Harness start={scanned()} onSave={() => {}} />);
    const pin = screen.getByLabelText("Vorschau anheften") as HTMLInputElement;
    expect(pin.checked).toBe(true);
    fireEvent.click(pin);
    expect(localStorage.getItem("moraven.receiptPreviewPinned")).toBe("off");
    expect(container.ownerDocument.querySelector(".preview-unpinned")).not.toBeNull();
    unmount();
    render(<Harness start={scanned()} onSave={() => {}} />);
    expect((screen.getByLabelText("Vorschau anheften") as HTMLInputElement).checked).toBe(false);
  });

  it("counts as pinned when the storage cannot be read", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    const read = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => { throw new Error("denied"); });
    render(<Harness start={scanned()} onSave={() => {}} />);
    expect((screen.getByLabelText("Vorschau anheften") as HTMLInputElement).checked).toBe(true);
    read.mockRestore();
  });
});

describe("the filing preview", () => {
  it("shows a filed path from the workspace folder's own name on", () => {
    expect(shownFrom("/home/lena/Moraven/Belege/2026/03/a.pdf", "/home/lena/Moraven/")).toBe("Moraven/Belege/2026/03/a.pdf");
    expect(shownFrom("C:\\Daten\\Moraven\\Belege\\a.pdf", "C:\\Daten\\Moraven")).toBe("Moraven\\Belege\\a.pdf");
  });
});

describe("breakfast on a travel receipt", () => {
  it("reads as none when included is chosen on a gross of 0.00", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    render(<Harness start={expense({ vendor: "Hotel Elbblick", category: "Reisen", grossAmount: 0, netAmount: 0, vatAmount: 0 })} onSave={() => {}} />);
    fireEvent.change(screen.getByLabelText("Frühstück"), { target: { value: "included" } });
    expect((screen.getByLabelText("Frühstück") as HTMLSelectElement).value).toBe("none");
  });

  it.each([
    ["2026-02-01", [19, 7], 7],
    ["2025-12-31", [19, 7], 19],
    ["2026-02-01", [19], 19],
    ["2026-02-01", [], 0],
  ])("on %s with rates %j is taken at %d %%", (invoiceDate, rates, expected) => {
    const splits = rates.length > 1 ? rates.map((rate) => ({ rate, netAmount: 10, vatAmount: rate / 10 })) : null;
    expect(defaultBreakfastRate(expense({ invoiceDate, vatSplits: splits, vatRate: rates.length === 1 ? rates[0]! : rates.length ? 19 : null }))).toBe(expected);
  });
});

describe("handing in an original", () => {
  it("offers the attach control once the receipt is saved, and only a note before", () => {
    setTransport(new FakeTransport({ match_partners: () => [] }));
    const { unmount } = render(<Harness start={expense({ vendor: "Kiosk" })} onSave={() => {}} />);
    expect(screen.getByText("Das Original kannst du nach dem ersten Speichern nachreichen.")).toBeTruthy();
    unmount();
    render(<Harness start={expense({ vendor: "Kiosk", versionEventId: "e1" })} onSave={() => {}} />);
    expect(screen.getByRole("button", { name: "Original nachreichen" })).toBeTruthy();
  });

  it("sends the file with the receipt's version and takes the answer as the open receipt", async () => {
    const { decodeUpload } = await import("../../client/files");
    const { ReceiptWorkflow } = await import("./workflow");
    let sent: unknown = null;
    setTransport(new FakeTransport({ attach_receipt_original: (payload) => {
      const decoded = decodeUpload((payload as RawPayload).bytes)!;
      sent = { header: decoded.header, bytes: decoded.bytes.length };
      return { ...expense({ vendor: "Kiosk", versionEventId: "e2" }), originalPath: "/w/originals/x.pdf", originalFileName: "bon.pdf" };
    } }));
    const notify = vi.fn();
    const workflow = new ReceiptWorkflow({ notify, reload: async () => true, snapshot: () => null, setBusy: () => {} });
    workflow.open(expense({ vendor: "Kiosk", versionEventId: "e1" }));
    const file = Object.assign(new File(["%PDF-1.7 bon"], "bon.pdf", { type: "application/pdf" }),
      { arrayBuffer: async () => new TextEncoder().encode("%PDF-1.7 bon").buffer });
    await workflow.attachOriginal(file);
    expect(sent).toEqual({ header: { receiptId: "r1", expectedEventId: "e1", fileName: "bon.pdf", mimeType: "application/pdf" }, bytes: 12 });
    expect(workflow.state.open?.originalFileName).toBe("bon.pdf");
    expect(notify).toHaveBeenCalledWith("„bon.pdf“ ist als Original abgelegt.", expect.anything());
  });
});
