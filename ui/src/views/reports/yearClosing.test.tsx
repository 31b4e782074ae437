import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { PrivacyContext, ShellContext, type ShellValue } from "../../shell/context";
import { HandoverTable, YearClosing } from "./YearClosing";

const openPackage = vi.hoisted(() => vi.fn());
vi.mock("../export/ExportHost", () => ({ openAccountingPackage: openPackage }));

function shell(): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "DE" } } } as WorkspaceSnapshot, dataVersion: "1", today: "2027-02-01",
    currentYear: "2027", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(),
    notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const span = { key: "2026", from: "2026-01-01", to: "2026-12-31", name: "2026", label: "2026" };
const plain = (text: string | null) => (text ?? "").replace(/[\u00a0\u202f]/g, " ");

afterEach(() => setTransport(new FakeTransport()));

describe("the year closing", () => {
  const items = [
    { code: "review", state: "open", count: 10, cents: null, lines: [] },
    { code: "unconfirmed", state: "done", count: 0, cents: null, lines: [] },
    { code: "year-inputs", state: "check", count: 0, cents: null, lines: [] },
    { code: "bank-balance", state: "open", count: 2, cents: null, lines: [] },
    { code: "open-income", state: "open", count: 1, cents: -11900, lines: [{ code: "112", label: "Umsätze", cents: 100000, previousCents: 80000 }] },
  ];

  it("lists every item with its state, its count, amount and date, and opens the year's package review from an open review item", async () => {
    const transport = new FakeTransport({ year_closing: () => items });
    setTransport(transport);
    render(<ShellContext.Provider value={shell()}><YearClosing span={span} /></ShellContext.Provider>);
    const section = await screen.findByRole("region", { name: "Jahr abschließen: 2026" });
    const rows = within(section).getAllByRole("listitem");
    expect(rows.map((row) => plain(row.textContent))).toEqual([
      "!Offene Punkte der Anlage EÜR: 10Offene Punkte prüfen",
      "✓Alle Belege sind bestätigt.",
      "?Prüfe die Jahresangaben: Homeoffice, Fahrten, Firmenwagen, Entnahmen und Einlagen.",
      "!Konten ohne Kontostand zum 31.12.2026: 2",
      "!Noch nicht bezahlte Einnahmen: 1 über 119,00 €Kz 112 Umsätze: 1.000,00 € (Vorjahr 800,00 €)",
    ]);
    expect(within(rows[1]!).getByRole("img", { name: "Erledigt" })).toBeTruthy();
    expect(transport.calls.find((call) => call.command === "year_closing")!.args).toEqual({ year: "2026" });
    fireEvent.click(within(section).getByRole("button", { name: "Offene Punkte prüfen" }));
    expect(openPackage).toHaveBeenCalledWith("2026");
  });

  it("masks its amounts in privacy mode and shows a failure as an alert", async () => {
    setTransport(new FakeTransport({ year_closing: () => items }));
    const { unmount } = render(<PrivacyContext.Provider value><ShellContext.Provider value={shell()}><YearClosing span={span} /></ShellContext.Provider></PrivacyContext.Provider>);
    const section = await screen.findByRole("region", { name: "Jahr abschließen: 2026" });
    expect(section.textContent).toContain("1 über ••••••");
    expect(section.textContent).not.toContain("119,00");
    unmount();
    setTransport(new FakeTransport({ year_closing: () => { throw new Error("gesperrt"); } }));
    render(<ShellContext.Provider value={shell()}><YearClosing span={span} /></ShellContext.Provider>);
    expect((await screen.findByRole("alert")).textContent).toContain("gesperrt");
  });
});

describe("the hand-over table", () => {
  it("places each value by form, line and Kennzahl, names its source and notes an open profit and an unsent EÜR", async () => {
    setTransport(new FakeTransport({ income_tax_handover: () => ({
      rows: [
        { form: "Anlage S", line: "6", code: "100", codeB: "300", field: "Gewinn aus freiberuflicher Tätigkeit", cents: 4760000, text: null, source: "books" },
        { form: "Anlage S", line: "4", code: null, codeB: null, field: "Tätigkeit", cents: null, text: "", source: "books" },
        { form: null, line: null, code: null, codeB: null, field: "Vorauszahlungen", cents: 0, text: null, source: "payments" },
      ],
      profitOpen: true, euerSent: false,
    }) }));
    render(<ShellContext.Provider value={shell()}><HandoverTable year={2026} /></ShellContext.Provider>);
    const section = await screen.findByRole("region", { name: "Übergabe für die Einkommensteuererklärung 2026" });
    expect(within(section).getAllByRole("row").map((row) => plain(row.textContent))).toEqual([
      "VordruckEintragWert",
      "Anlage S · Zeile 6 · Kz 100 (Person B: 300)Gewinn aus freiberuflicher Tätigkeit aus der Buchhaltung47.600,00 €",
      "Anlage S · Zeile 4Tätigkeit aus der Buchhaltung–",
      "Zur KontrolleVorauszahlungen aus den Zahlungen0,00 €",
    ]);
    expect(within(section).getByText(/Der Gewinn steht noch nicht fest/)).toBeTruthy();
    expect(within(section).getByText(/Die Anlage EÜR ist noch nicht gesendet/)).toBeTruthy();
  });
});
