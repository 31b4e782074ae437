import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { BookingDialog } from "./BookingDialog";
import { LineRow, moneyFormatter } from "./LineRow";
import {
  bookedReceipt, pickerCandidates, preselectedBooking, safeProposals, shortIban, type BankLine, type BookingOption, type OpenReceipt, type ReviewLine,
} from "./model";
import { ReceiptPicker } from "./ReceiptPicker";
import { importTarget, resultNotice } from "./statementImport";

const line = (id: string, patch: Partial<BankLine> = {}): BankLine => ({
  id, accountId: "acc", date: "2025-03-03", amountCents: 11900, counterparty: "Kunde AG", purpose: "RE 2025-00421", state: "open", versions: [`v-${id}`],
  conflicted: false, partLabels: [], duplicates: 0, takesBack: [], waits: false, ...patch,
});
const proposal = (lineId: string, safe: boolean, payments: { receiptId: string; instalment?: number; amountCents?: number }[]): ReviewLine => ({
  lineId, versions: [`v-${lineId}`], recorded: [], awaiting: false,
  state: { kind: "proposed", safe, reasons: ["invoiceNumber"], payments: payments.map((p) => ({ amountCents: 11900, remainingAfterCents: 0, ...p })) },
});
const receipt = (receiptId: string, patch: Partial<OpenReceipt> = {}): OpenReceipt => ({
  receiptId, vendor: "Kunde AG", invoiceNumber: "RE 2025-00421", invoiceDate: "2025-02-20", remainingCents: 11900, chargesCents: 0, incoming: true,
  versions: [`r-${receiptId}`], ...patch,
});
const OPTIONS: BookingOption[] = [
  { kind: "fees", incoming: false, category: "Bankgebühren", taxed: false },
  { kind: "interest", incoming: false, category: "Zinsen", taxed: false },
  { kind: "tax", incoming: false, taxed: false },
  { kind: "other", incoming: false, taxed: false },
  { kind: "interest", incoming: true, category: "Zinserträge", taxed: false },
  { kind: "tax", incoming: true, taxed: false },
  { kind: "other", incoming: true, taxed: true },
];
const snapshot = (taxModel = "standard") => ({ settings: { storageRoot: "/w", accountingProfile: { taxModel } } }) as unknown as WorkspaceSnapshot;
const money = moneyFormatter(false);

describe("safe proposals", () => {
  it("leave out two safe lines that pay the same receipt", () => {
    const review = new Map([["a", proposal("a", true, [{ receiptId: "A" }])], ["b", proposal("b", true, [{ receiptId: "A" }])], ["c", proposal("c", true, [{ receiptId: "C" }])]]);
    expect(safeProposals([line("a"), line("b"), line("c")], review, "open", null).map((entry) => entry.lineId)).toEqual(["c"]);
  });

  it("leave out an instalment whose earlier instalment is not safe, and the line whose picker is open", () => {
    const review = new Map([
      ["r2", proposal("r2", false, [{ receiptId: "L", instalment: 2 }])], ["r3", proposal("r3", true, [{ receiptId: "L", instalment: 3 }])],
      ["x", proposal("x", true, [{ receiptId: "X" }])], ["y", proposal("y", true, [{ receiptId: "Y" }])],
    ]);
    expect(safeProposals([line("r2"), line("r3"), line("x"), line("y")], review, "all", "y").map((entry) => entry.lineId)).toEqual(["x"]);
  });

  it("leave out awaiting lines under the open filter only", () => {
    const review = new Map([["a", proposal("a", true, [{ receiptId: "A" }])]]);
    expect(safeProposals([line("a", { state: "awaiting" })], review, "open", null)).toEqual([]);
    expect(safeProposals([line("a", { state: "awaiting" })], review, "all", null)).toHaveLength(1);
  });
});

describe("the booking a line suggests", () => {
  it.each([
    ["fees without a counterparty IBAN", { purpose: "Entgelt Kontoführung", counterparty: "" }, "fees"],
    ["other with a counterparty IBAN", { purpose: "Entgelt Kontoführung", counterparty: "", counterpartyIban: "DE02120300000000202051" }, "other"],
    ["interest", { purpose: "Zinsen 1. Quartal", counterparty: "" }, "interest"],
    ["a tax payment to the Finanzamt", { purpose: "USt 01/2025", counterparty: "Finanzamt Hamburg" }, "tax"],
  ])("is %s", (_name, patch, kind) => {
    expect(preselectedBooking({ ...line("l", { amountCents: -1290 }), ...patch }, OPTIONS.filter((option) => !option.incoming))?.kind).toBe(kind);
  });

  it("files an income at the chosen rate with the line date and id as its number", () => {
    const booked = bookedReceipt(line("abcdef123456", { amountCents: 11900, purpose: "Lizenz" }), { option: OPTIONS[6]!, name: "Lizenz", category: "Dienstleistungen", vat: 19 },
      { taxModel: "standard", deducts: true, tax: { quarterly: false, extended: false, recentVatPayment: null }, now: new Date("2025-03-04T08:00:00Z") }, "id1");
    expect(booked).toMatchObject({ kind: "income", invoiceDate: "2025-03-03", invoiceNumber: "2025-03-03 abcdef", grossAmount: 119, netAmount: 100, vatAmount: 19,
      taxCase: "standard", vatRate: 19, notes: "Lizenz", category: "Dienstleistungen" });
  });

  it("files bank fees as an expense without VAT", () => {
    const booked = bookedReceipt(line("f1", { amountCents: -1290, purpose: "Entgelt", counterparty: "" }), { option: OPTIONS[0]!, name: "Entgelt", category: "", vat: 19 },
      { taxModel: "standard", deducts: true, tax: { quarterly: false, extended: false, recentVatPayment: null }, now: new Date() }, "id2");
    expect(booked).toMatchObject({ kind: "expense", grossAmount: 12.9, vatAmount: 0, deductibleVatAmount: 0, category: "Bankgebühren" });
  });
});

describe("the receipt picker", () => {
  it("offers receipts of the line's direction that cover it, the first open instalment within its tolerance, smallest first", () => {
    const receipts = [
      receipt("big", { remainingCents: 50000 }), receipt("small", { remainingCents: 11900 }), receipt("short", { remainingCents: 5000 }),
      receipt("out", { incoming: false }),
      receipt("loan", { remainingCents: 11850, instalment: { number: 2, count: 12, lender: "Bank", interestCents: 0, toleranceCents: 100 } }),
      receipt("loan", { remainingCents: 11900, instalment: { number: 3, count: 12, lender: "Bank", interestCents: 0, toleranceCents: 100 } }),
    ];
    expect(pickerCandidates(line("l"), receipts, "").map((r) => `${r.receiptId}${r.instalment?.number ?? ""}`)).toEqual(["loan2", "small", "big"]);
    expect(pickerCandidates(line("l"), receipts, "bank").map((r) => r.receiptId)).toEqual(["loan"]);
  });

  it("confirms the chosen receipt and offers the alternatives when none fits", () => {
    const onPick = vi.fn();
    const onAlternative = vi.fn();
    const { unmount } = render(<ReceiptPicker line={line("l")} receipts={[receipt("R1")]} busy={false} money={money} onPick={onPick} onAlternative={onAlternative} onClose={vi.fn()} />);
    fireEvent.click(screen.getByRole("radio", { name: /Kunde AG · RE 2025-00421/ }));
    fireEvent.click(screen.getByRole("button", { name: "Zuordnen" }));
    expect(onPick).toHaveBeenCalledWith(expect.objectContaining({ receiptId: "R1" }));
    unmount();
    render(<ReceiptPicker line={line("l", { amountCents: -500 })} receipts={[receipt("R1")]} busy={false} money={money} onPick={onPick} onAlternative={onAlternative} onClose={vi.fn()} />);
    expect(screen.getByText("Kein offener Beleg passt zu diesem Umsatz.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Ohne Beleg buchen" }));
    expect(onAlternative).toHaveBeenCalledWith("bookWithout");
  });
});

describe("a line row", () => {
  it("shows the proposal with its reasons and accepts it", () => {
    const onAction = vi.fn();
    render(<LineRow line={line("l")} entry={proposal("l", true, [{ receiptId: "R1" }])} receipts={[receipt("R1")]} accounts={[]} filter="open" readOnly={false}
                    busy={false} showMainAction money={money} onAction={onAction} />);
    expect(screen.getByText(/→ RE 2025-00421/)).toBeTruthy();
    expect(screen.getByText("Sicher · Rechnungsnummer im Verwendungszweck")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Übernehmen" }));
    expect(onAction).toHaveBeenCalledWith("accept", expect.objectContaining({ id: "l" }), { writeOffRest: false });
  });

  it("offers the decisions of an open line in its menu and releases an assigned one", () => {
    const onAction = vi.fn();
    const { unmount } = render(<LineRow line={line("l")} entry={undefined} receipts={[]} accounts={[]} filter="open" readOnly={false} busy={false} showMainAction money={money} onAction={onAction} />);
    fireEvent.click(screen.getByRole("button", { name: "Aktionen für Kunde AG" }));
    const menu = screen.getByRole("menu");
    expect(within(menu).getAllByRole("menuitem").map((item) => item.textContent)).toEqual(
      ["Ohne Beleg buchen", "Aufteilen", "Umbuchung", "Privat", "Immer privat", "Auf Beleg warten", "Auf Doppelte prüfen", "Ignorieren"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Immer privat" }));
    expect(onAction).toHaveBeenCalledWith("alwaysPrivate", expect.objectContaining({ id: "l" }));
    unmount();
    render(<LineRow line={line("l", { state: "assigned", takesBack: ["booked"], partLabels: ["Kunde AG · RE 1"],
      decision: { state: "assigned", parts: [{ kind: "payment", amountCents: 11900, receiptId: "R", entryId: "E" }] } })}
                    entry={undefined} receipts={[]} accounts={[]} filter="all" readOnly={false} busy={false} showMainAction money={money} onAction={onAction} />);
    expect(screen.getByText("Zugeordnet: Kunde AG · RE 1")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Aktionen für Kunde AG" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Zuordnung lösen" }));
    expect(onAction).toHaveBeenLastCalledWith("release", expect.objectContaining({ id: "l" }));
  });
});

describe("the booking dialog", () => {
  it("preselects the fees and books them as a receipt of the line", () => {
    const onBook = vi.fn();
    render(<BookingDialog line={line("fee1", { amountCents: -1290, counterparty: "", purpose: "Entgelt Kontoführung" })} options={OPTIONS} needsReceipt={[]}
                          snapshot={snapshot()} busy={false} onBook={onBook} onClose={vi.fn()} />);
    expect((screen.getByRole("radio", { name: "Bankgebühren" }) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText("Bezeichnung *") as HTMLInputElement).value).toBe("Entgelt Kontoführung");
    fireEvent.click(screen.getByRole("button", { name: "Buchen" }));
    expect(onBook).toHaveBeenCalledWith(expect.objectContaining({ kind: "expense", grossAmount: 12.9, vendor: "Entgelt Kontoführung", invoiceDate: "2025-03-03" }));
  });

  it("offers the small-business choice instead of the rates", () => {
    render(<BookingDialog line={line("in1", { amountCents: 5000, counterparty: "Kunde AG", counterpartyIban: "DE02120300000000202051" })} options={OPTIONS} needsReceipt={[]}
                          snapshot={snapshot("small-business")} busy={false} onBook={vi.fn()} onClose={vi.fn()} />);
    expect(screen.queryByRole("button", { name: "19 %" })).toBeNull();
    expect(screen.getByRole("button", { name: "Kleinunternehmer (ohne USt)" })).toBeTruthy();
  });
});

describe("statement files", () => {
  const account = (id: string, closed = false) => ({ id, name: id, startDate: "2025-01-01", closed, counts: { open: 0, awaiting: 0, assigned: 0, private: 0, ignored: 0 }, balances: {} });
  it("go into the account they name, a new one for an unknown IBAN or without open accounts, else the user chooses", () => {
    const preview = { lines: 2, skippedPending: 0, skippedForeign: 0 };
    expect(importTarget({ ...preview, accountId: "a", accountIban: "DE1" }, [account("a")])).toEqual({ kind: "account", accountId: "a" });
    expect(importTarget({ ...preview, accountIban: "DE2" }, [account("a")])).toEqual({ kind: "new", iban: "DE2" });
    expect(importTarget(preview, [account("a", true)])).toEqual({ kind: "new", iban: null });
    expect(importTarget(preview, [account("a")])).toEqual({ kind: "choose" });
  });

  it("report what the import brought", () => {
    expect(resultNotice({ added: 2, known: 1, beforeStart: 0, skippedPending: 1, skippedForeign: 0 }, false)).toEqual({
      level: "success", message: "2 neue Umsätze importiert. 1 war schon bekannt. Übersprungen: 1 vorgemerkter Umsatz.",
    });
    expect(resultNotice({ added: 0, known: 0, beforeStart: 0, skippedPending: 0, skippedForeign: 0 }, false).level).toBe("info");
    expect(shortIban("DE89370400440532013000")).toBe("DE89 … 3000");
  });
});
