import { configure, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { registerReceiptOpener, ShellContext, type ShellValue } from "../../shell/context";
import { calendarChip, deadlineTitle, listedDeadlines, placeOf, TaxCalendar, type Deadline } from "./TaxCalendar";

configure({ asyncUtilTimeout: 5000 });

const deadline = (index: number, patch: Partial<Deadline> = {}): Deadline => ({
  key: `deadline:vat-return:2025-${String(index).padStart(2, "0")}`, kind: "vat-return", period: `2025-${String(index).padStart(2, "0")}`,
  date: `2025-${String(index + 1).padStart(2, "0")}-10`, from: `2025-${String(index + 1).padStart(2, "0")}-01`, done: false, hidden: false, quarterly: false, ...patch,
});

afterEach(() => setTransport(new FakeTransport()));

describe("the tax calendar's rules", () => {
  it("lists six of ten open deadlines and offers all; with four open and two done it offers the toggle and lists all six", () => {
    const ten = Array.from({ length: 10 }, (_, index) => deadline(index + 1));
    expect(listedDeadlines(ten, false)).toMatchObject({ toggle: true, open: 10 });
    expect(listedDeadlines(ten, false).listed).toHaveLength(6);
    expect(listedDeadlines(ten, true).listed).toHaveLength(10);
    const six = [deadline(1, { done: true }), deadline(2, { done: true }), deadline(3), deadline(4), deadline(5), deadline(6)];
    expect(listedDeadlines(six, false)).toMatchObject({ toggle: true, open: 4 });
    expect(listedDeadlines(six, false).listed).toHaveLength(4);
    expect(listedDeadlines(six, true).listed).toHaveLength(6);
    expect(listedDeadlines([deadline(1), deadline(2)], false).toggle).toBe(false);
  });

  it("chips a deadline due today, one overdue by a day, none for an objection, and done or hidden ones by their state", () => {
    const today = "2025-04-10";
    expect(calendarChip(deadline(3), today)).toEqual({ text: "Heute fällig", tone: "due" });
    expect(calendarChip(deadline(3), "2025-04-11")).toEqual({ text: "1 Tag überfällig", tone: "urgent" });
    expect(calendarChip(deadline(3), "2025-04-05")).toEqual({ text: "fällig in 5 Tagen", tone: "due" });
    expect(calendarChip(deadline(3), "2025-03-20")).toBeNull();
    expect(calendarChip(deadline(3, { kind: "objection" }), "2025-05-01")).toBeNull();
    expect(calendarChip(deadline(3, { done: true }), today)).toEqual({ text: "Erledigt", tone: "done" });
    expect(calendarChip(deadline(3, { hidden: true }), today)).toEqual({ text: "Ausgeblendet", tone: "quiet" });
  });

  it("names deadlines by kind and period and places them on their tab", () => {
    expect(deadlineTitle(deadline(3))).toBe("Umsatzsteuer-Voranmeldung März 2025");
    expect(deadlineTitle(deadline(3, { kind: "summary-report", period: "2025-Q1" }))).toBe("Zusammenfassende Meldung 1. Quartal 2025");
    expect(deadlineTitle(deadline(3, { kind: "assessment-payment", period: "2024", tax: "trade" }))).toBe("Nachzahlung Gewerbesteuer 2024");
    expect(deadlineTitle(deadline(3, { kind: "special-prepayment", period: "2025", quarterly: true }))).toBe("Dauerfristverlängerung 2025");
    expect([placeOf("special-prepayment"), placeOf("euer"), placeOf("income-tax-prepayment")]).toEqual(["vat", "year", "calendar"]);
  });
});

describe("the tax calendar", () => {
  it("opens the VAT tab from a VAT deadline, offers no payment step for an objection and lists the year's notices", async () => {
    setTransport(new FakeTransport({
      tax_calendar: () => [deadline(3), deadline(4, { kind: "objection", period: "2024", tax: "income", key: "deadline:objection:2024" })],
      tax_assessments: () => [
        { eventId: "e1", assessment: { tax: "income", year: 2025, dated: "2025-03-01", assessedCents: 120000, balanceCents: -5000 } },
        { eventId: "e2", assessment: { tax: "income", year: 2024, dated: "2024-03-01", assessedCents: 1 } },
      ],
      pending_notices: () => [],
    }));
    const onOpenTab = vi.fn();
    const value = {
      snapshot: { settings: { storageRoot: "/w", accountingProfile: {} } } as WorkspaceSnapshot, dataVersion: "1", today: "2025-04-10", currentYear: "2025",
      view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(async () => {}), notify: vi.fn(),
      busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
    } as ShellValue;
    render(<ShellContext.Provider value={value}><TaxCalendar year={2025} vatBalances={new Map([["2025-03", 17100]])} onOpenTab={onOpenTab} reloadKey={0} onNoticesChanged={vi.fn()} /></ShellContext.Provider>);
    const calendar = await screen.findByRole("region", { name: "Steuerkalender 2025" });
    const vat = (await within(calendar).findByText("Umsatzsteuer-Voranmeldung März 2025")).closest("fieldset")!;
    expect(vat.textContent).toContain("171,00");
    fireEvent.click(within(vat as HTMLElement).getByRole("button", { name: "Öffnen" }));
    expect(onOpenTab).toHaveBeenCalledWith("vat");
    const objection = within(calendar).getByText("Einspruchsfrist Einkommensteuer 2024").closest("fieldset")!;
    expect(within(objection as HTMLElement).queryByRole("button", { name: "Zahlung erfassen" })).toBeNull();
    expect(within(calendar).getByText("Einkommensteuer 2025")).toBeTruthy();
    expect(within(calendar).queryByText("Einkommensteuer 2024")).toBeNull();
    expect(calendar.textContent).toContain("Erstattung");
  });

  it("enters the payment of a prepayment as a new tax payment in the receipt editor", async () => {
    setTransport(new FakeTransport({
      tax_calendar: () => [deadline(5, { kind: "income-tax-prepayment", period: "2025-Q2", key: "deadline:income-tax-prepayment:2025-Q2", cents: 120000 })],
      tax_assessments: () => [], pending_notices: () => [],
    }));
    const opened = vi.fn();
    const unregister = registerReceiptOpener(opened);
    const value = {
      snapshot: { settings: { storageRoot: "/w", accountingProfile: {} } } as WorkspaceSnapshot, dataVersion: "1", today: "2025-06-02", currentYear: "2025",
      view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(async () => {}), notify: vi.fn(),
      busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
    } as ShellValue;
    render(<ShellContext.Provider value={value}><TaxCalendar year={2025} vatBalances={new Map()} onOpenTab={vi.fn()} reloadKey={0} onNoticesChanged={vi.fn()} /></ShellContext.Provider>);
    const calendar = await screen.findByRole("region", { name: "Steuerkalender 2025" });
    await within(calendar).findByText("Einkommensteuer-Vorauszahlung 2. Quartal 2025");
    fireEvent.click(within(calendar).getAllByRole("button", { name: "Zahlung erfassen" }).at(-1)!);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(opened.mock.calls[0]![0]).toMatchObject({
      kind: "expense", vendor: "Finanzamt", invoiceNumber: "ESt 2025-Q2", invoiceDate: "2025-06-02", grossAmount: 1200,
      taxPayment: { tax: "income-tax", period: "2025-Q2" }, taxCase: "tax-exempt",
    });
    expect(value.navigate).not.toHaveBeenCalled();
    unregister();
  });
});
