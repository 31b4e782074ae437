import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { VatReturnSection } from "./VatReturn";
import type { VatReturnEntry } from "./vatModel";

configure({ asyncUtilTimeout: 5000 });

const openPackage = vi.hoisted(() => vi.fn());
vi.mock("../export/ExportHost", () => ({ openAccountingPackage: openPackage }));

const plain = (text: string | null) => (text ?? "").replace(/[\u00a0\u202f]/g, " ");

function shell(profile: Record<string, unknown>, today = "2025-04-08"): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "DE", taxOffice: "9181", activity: "profession", ...profile } } } as WorkspaceSnapshot,
    dataVersion: "1", today, currentYear: "2025", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true),
    apply: vi.fn(async () => {}), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(),
    deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const span = { key: "2025", from: "2025-01-01", to: "2025-12-31", name: "2025", label: "2025" };
const entry = (period: string, label: string, patch: Partial<VatReturnEntry> = {}): VatReturnEntry => ({
  period, label, basisNote: "Gezählt nach vereinnahmten Entgelten.", fields: [
    { code: "81", label: "Steuerpflichtige Umsätze 19 %", baseCents: 100099, taxCents: 19019 },
    { code: "66", label: "Vorsteuerbeträge", baseCents: null, taxCents: 1900 },
  ], balance: { code: "83", taxCents: 17119 }, recordedCents: null, hints: [], summaryReport: [], ...patch,
});
const entries = [entry("2025-02", "Februar 2025"), entry("2025-03", "März 2025"), entry("2025-Q1", "1. Quartal 2025")];

afterEach(() => setTransport(new FakeTransport()));

describe("the VAT advance return", () => {
  it("opens on last month, shows its Kennzahlen, checks both forms and sends with the identity card, then lists the filing", async () => {
    let sent = false;
    const transport = new FakeTransport({
      elster_setup: () => ({ available: true, noticeAccepted: true, certificate: false, notice: "" }),
      elster_check_period: () => ({ vatReturn: { findings: [] }, summaryReport: null, sendsVatReturn: true, summaryElsewhere: true, announcesMonthly: false,
        mayRevokeMonthly: false, revokedMonthly: false }),
      elster_send_period: () => {
        sent = true;
        return [];
      },
      elster_filings: () => (sent ? [{ eventId: "e1", kind: "vat-return", period: "2025-03", sentAt: "2025-04-08T10:00:00Z", transferTicket: "T-42" }] : []),
    });
    setTransport(transport);
    render(<ShellContext.Provider value={shell({ vatPeriod: "monthly" })}><VatReturnSection span={span} entries={entries} /></ShellContext.Provider>);
    expect((screen.getByLabelText("Zeitraum") as HTMLSelectElement).value).toBe("2025-03");
    const table = screen.getByRole("table", { name: "Kennzahlen März 2025" });
    expect([...table.querySelectorAll("tr")].map((row) => plain(row.textContent))).toEqual([
      "KzBezeichnungBemessungsgrundlageSteuer", "81Steuerpflichtige Umsätze 19 %1.000 €190,19 €", "66Vorsteuerbeträge19,00 €", "83Zahllast171,19 €",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Mit ELSTER prüfen" }));
    fireEvent.click(await screen.findByRole("button", { name: "An ELSTER senden" }));
    const dialog = await screen.findByRole("dialog", { name: "März 2025 an ELSTER senden" });
    expect([...dialog.querySelectorAll(".report-send-lines li")].map((line) => plain(line.textContent))).toEqual([
      "Voranmeldung, Kz 83: 171,19 €", "Die Zusammenfassende Meldung geht mit dem Quartal.",
    ]);
    await waitFor(() => expect(within(dialog).getByRole("button", { name: "Zertifikatsdatei" }).hasAttribute("disabled")).toBe(true));
    fireEvent.click(within(dialog).getByRole("button", { name: "Jetzt senden" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(transport.calls.find((call) => call.command === "elster_send_period")!.args).toEqual({ year: "2025", period: "2025-03", pin: null, announce: false, revoke: false });
    expect(await screen.findByText(/Voranmeldung gesendet am .*, Transferticket T-42/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "An ELSTER senden" })).toBeNull();
  });

  it("opens the set-up instead of checking while the notice is not accepted", async () => {
    const transport = new FakeTransport({
      elster_setup: () => ({ available: true, noticeAccepted: false, certificate: false, notice: "Hinweis der Steuerverwaltung" }),
      elster_filings: () => [],
    });
    setTransport(transport);
    render(<ShellContext.Provider value={shell({ vatPeriod: "quarterly" })}><VatReturnSection span={span} entries={entries} /></ShellContext.Provider>);
    expect((screen.getByLabelText("Zeitraum") as HTMLSelectElement).value).toBe("2025-Q1");
    fireEvent.click(screen.getByRole("button", { name: "Mit ELSTER prüfen" }));
    expect(await screen.findByRole("dialog", { name: "ELSTER einrichten" })).toBeTruthy();
    expect(await screen.findByText("Hinweis der Steuerverwaltung")).toBeTruthy();
    expect(transport.calls.some((call) => call.command === "elster_check_period")).toBe(false);
  });

  it("in the small-business case shows the note and no check, but a period with Kz 46 tax keeps its check", async () => {
    setTransport(new FakeTransport({ elster_filings: () => [], elster_setup: () => ({ available: true, noticeAccepted: true, certificate: false }) }));
    const small = [entry("2025-03", "März 2025", { fields: [{ code: "48", label: "Steuerfreie Umsätze", baseCents: 50000, taxCents: null }], balance: { code: "83", taxCents: 0 } })];
    const { unmount } = render(<ShellContext.Provider value={shell({ taxModel: "small-business" })}><VatReturnSection span={span} entries={small} /></ShellContext.Provider>);
    expect(screen.getByText(/Kleinunternehmer/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Mit ELSTER prüfen" })).toBeNull();
    unmount();
    const reverse = [entry("2025-03", "März 2025", { fields: [{ code: "46", label: "Leistungen eines im übrigen Gemeinschaftsgebiet ansässigen Unternehmers", baseCents: 10000, taxCents: 1900 }] })];
    render(<ShellContext.Provider value={shell({ taxModel: "small-business" })}><VatReturnSection span={span} entries={reverse} /></ShellContext.Provider>);
    expect(screen.getByRole("button", { name: "Mit ELSTER prüfen" })).toBeTruthy();
    expect(screen.getByRole("table", { name: "Kennzahlen März 2025" })).toBeTruthy();
  });

  it("retires a check once the figures change", async () => {
    setTransport(new FakeTransport({
      elster_setup: () => ({ available: true, noticeAccepted: true, certificate: true }),
      elster_check_period: () => ({ vatReturn: { findings: [] }, sendsVatReturn: true, summaryElsewhere: false, announcesMonthly: false, mayRevokeMonthly: false, revokedMonthly: false }),
      elster_filings: () => [],
    }));
    const value = shell({ vatPeriod: "monthly" });
    const { rerender } = render(<ShellContext.Provider value={value}><VatReturnSection span={span} entries={entries} /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("button", { name: "Mit ELSTER prüfen" }));
    await screen.findByRole("button", { name: "An ELSTER senden" });
    const changed = entries.map((candidate) => (candidate.period === "2025-03" ? { ...candidate, balance: { code: "83", taxCents: 100 } } : candidate));
    rerender(<ShellContext.Provider value={value}><VatReturnSection span={span} entries={changed} /></ShellContext.Provider>);
    expect(screen.queryByRole("button", { name: "An ELSTER senden" })).toBeNull();
  });

  it("lists the period's hidden deadlines among the hidden hints, offering only to show them again, and opens the period's package", async () => {
    setTransport(new FakeTransport({ elster_filings: () => [] }));
    const value = shell({ vatPeriod: "monthly", hiddenHints: ["deadline:vat-return:2025-03", "deadline:special-prepayment:2025", "deadline:vat-return:2025-02"] });
    render(<ShellContext.Provider value={value}><VatReturnSection span={span} entries={entries} /></ShellContext.Provider>);
    const hidden = screen.getByText("Ausgeblendet (2)").closest("details")!;
    expect(within(hidden).getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "Frist der Voranmeldung im Steuerkalender Wieder einblenden", "Frist der Sondervorauszahlung im Steuerkalender Wieder einblenden",
    ]);
    expect(within(hidden).queryByRole("button", { name: "Ausblenden" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Buchhaltungspaket März 2025" }));
    expect(openPackage).toHaveBeenCalledWith("2025-03");
  });
});
