import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { PrivacyContext, ShellContext, type ShellValue } from "../../shell/context";
import { AnalysisView } from "./AnalysisView";
import { TaxesView } from "./TaxesView";
import { forgetChosenYear } from "./useYearData";
import { takeProfileFieldRequest } from "../settings/profileField";
import { emptyReport } from "./yearModel";

function shell(patch: Partial<ShellValue> = {}): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "DE" } } } as WorkspaceSnapshot, dataVersion: "1", today: "2025-03-10",
    currentYear: "2025", view: "analysis", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(),
    notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(),
    setEditing: vi.fn(), ...patch,
  };
}

const years = [{ key: "2025", from: "2025-01-01", to: "2025-12-31", name: "2025", label: "2025" }];

function report() {
  const value = emptyReport();
  value.income = { totalCents: 500000, monthsCents: [100000, 400000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], quartersCents: [500000, 0, 0, 0],
    categories: [{ category: "Dienstleistungen", totalCents: 500000 }] };
  value.expenses = { totalCents: 1000, monthsCents: [2000, -1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], quartersCents: [1000, 0, 0, 0],
    categories: [{ category: "Büro", totalCents: 2000 }, { category: "Software", totalCents: -1000 }] };
  value.surplusCents = 499000;
  value.profitCents = 499000;
  value.paidCount = 4;
  value.openIncomeCount = 1;
  value.openIncomeCents = 11900;
  return value;
}

const euer = {
  lines: [
    { code: "112", label: "Umsatzsteuerpflichtige Betriebseinnahmen", cents: 500000, section: "income", sign: 1 },
    { code: "183", label: "Übrige Betriebsausgaben", cents: 2000, section: "expense", sign: 1 },
    { code: null, label: "", cents: 1000, section: "expense", sign: 0 },
  ],
  incomeCents: 500000, expensesCents: 2000, profitCents: 498000,
  issues: [{ code: "x", message: "Kategorie fehlt", severity: "warning", receiptId: "r1" }, { code: "x", message: "Kategorie fehlt", severity: "warning", receiptId: "r2" }],
  withdrawalsCents: 30000, depositsCents: 0, knownWithdrawalsCents: 10000, knownDepositsCents: 0,
};

const bwa = {
  revenue: { group: "revenue", monthCents: 400000, yearCents: 500000, previousCents: 0 },
  costs: [
    { group: "office", monthCents: -1000, yearCents: 1000, previousCents: 0 },
    { group: "vehicles", monthCents: 500, yearCents: 0, previousCents: 0 },
  ],
  result: { group: "result", monthCents: 401000, yearCents: 499000, previousCents: 0 },
  unconverted: 2,
};

const plain = (text: string | null) => (text ?? "").replace(/[\u00a0\u202f]/g, " ").replace(/\u2212/g, "-");
const named = (expected: string | RegExp) => (name: string) => (typeof expected === "string" ? plain(name) === expected : expected.test(plain(name)));
const rowTexts = (table: HTMLElement) => within(table).getAllByRole("row").map((row) => plain(row.textContent));

afterEach(() => {
  setTransport(new FakeTransport());
  forgetChosenYear();
});

function backend(extra: Record<string, () => unknown> = {}) {
  const transport = new FakeTransport({
    report_data: () => ({ report: report(), years, vatReturns: [], vatAnnual: [], otherFiscalYear: null }),
    euer_preview: () => euer,
    bwa_report: () => bwa,
    cash_forecast: () => [{ month: "2025-04", incomeCents: 10000, expenseCents: 4000 }, { month: "2025-05", incomeCents: 0, expenseCents: 1000 }],
    ...extra,
  });
  setTransport(transport);
  return transport;
}

describe("the analysis page", () => {
  it("shows the year's totals, the open points and a chart of named column buttons with minimum and negative bars", async () => {
    const transport = backend();
    const { container } = render(<ShellContext.Provider value={shell()}><AnalysisView /></ShellContext.Provider>);
    const surplus = await screen.findByRole("region", { name: "Zahlungsüberschuss" });
    await waitFor(() => expect(plain(surplus.textContent)).toContain("4.990,00 €"));
    expect(within(surplus).getByText("aus 4 bezahlten Vorgängen")).toBeTruthy();
    expect(screen.getByText("Geschäftsjahr 2025 · gezählt nach Zahlungsdatum")).toBeTruthy();
    expect(plain(screen.getByRole("region", { name: "Offene Punkte" }).textContent)).toContain("1 Einnahme über 119,00 € ist noch nicht bezahlt.");
    expect(transport.calls.find((call) => call.command === "report_data")!.args).toEqual({ year: "2025" });
    expect(transport.calls.find((call) => call.command === "euer_preview")!.args).toEqual({ year: "2025" });

    const february = screen.getByRole("button", { name: named("Februar 2025: Einnahmen 4.000,00 €, Ausgaben -10,00 €") });
    const january = screen.getByRole("button", { name: named("Januar 2025: Einnahmen 1.000,00 €, Ausgaben 20,00 €") });
    expect(screen.getAllByRole("button", { name: named(/^\S+ 2025: Einnahmen/) })).toHaveLength(12);
    // February is this month's column with values, so it is selected.
    expect(february.getAttribute("aria-pressed")).toBe("true");
    const percent = (column: HTMLElement, selector: string) => Number(column.querySelector(selector)!.getAttribute("data-percent"));
    expect(percent(february, ".report-half-up .report-bar-income")).toBe(100);
    expect(percent(january, ".report-half-up .report-bar-expense")).toBe(2);
    expect(percent(february, ".report-half-down .report-bar-expense")).toBe(-2);
    expect(february.querySelector(".report-half-down .report-bar-expense")!.classList.contains("report-bar-negative")).toBe(true);

    fireEvent.click(january);
    expect(january.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Quartale" }));
    const first = screen.getByRole("button", { name: named("1. Quartal: Einnahmen 5.000,00 €, Ausgaben 10,00 €") });
    expect(first.getAttribute("aria-pressed")).toBe("true");
    expect(screen.getAllByRole("button", { name: named(/Quartal:/) })).toHaveLength(4);

    const expenses = screen.getByRole("region", { name: "Ausgaben nach Kategorie" });
    expect(expenses.querySelectorAll("li")[1]!.classList.contains("report-category-negative")).toBe(true);
    expect(expenses.querySelectorAll("li")[0]!.classList.contains("report-category-negative")).toBe(false);
    expect(container.querySelector(".report-category-negative .report-category-bar")!.getAttribute("style")).toContain("width: 50%");
  });

  it("says so when every month is zero and hides amounts and chart values in privacy mode", async () => {
    backend({ report_data: () => ({ report: emptyReport(), years, vatReturns: [], vatAnnual: [], otherFiscalYear: null }) });
    render(<PrivacyContext.Provider value><ShellContext.Provider value={shell()}><AnalysisView /></ShellContext.Provider></PrivacyContext.Provider>);
    await waitFor(() => expect(screen.getAllByText("Noch keine Daten vorhanden.")).toHaveLength(3));
    expect(screen.getAllByText("Im Privatmodus ausgeblendet").length).toBeGreaterThan(0);
  });

  it("shows the month table of the business evaluation without rows that are zero for the year and the previous year", async () => {
    const transport = backend();
    render(<ShellContext.Provider value={shell()}><AnalysisView /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("tab", { name: "BWA" }));
    const table = await screen.findByRole("table");
    const rows = rowTexts(table);
    expect(rows).toEqual(["MonatJahr bis dahinVorjahr", "Umsatz4.000,00 €5.000,00 €0,00 €", "Büro und IT-10,00 €10,00 €0,00 €",
      "Ergebnis4.010,00 €4.990,00 €0,00 €"]);
    expect(screen.getByText("2 Belege in Fremdwährung ohne Euro-Betrag fehlen in der BWA.")).toBeTruthy();
    expect(transport.calls.filter((call) => call.command === "bwa_report").map((call) => call.args)).toEqual([{ month: "2025-03" }]);
    fireEvent.change(screen.getByLabelText("Monat"), { target: { value: "2025-01" } });
    await waitFor(() => expect(transport.calls.filter((call) => call.command === "bwa_report").at(-1)!.args).toEqual({ month: "2025-01" }));
  });

  it("keeps the page when the business evaluation fails and moves between tabs with the arrow keys", async () => {
    backend({ bwa_report: () => { throw new Error("kaputt"); } });
    render(<ShellContext.Provider value={shell()}><AnalysisView /></ShellContext.Provider>);
    const overview = screen.getByRole("tab", { name: "Überblick" });
    fireEvent.keyDown(overview, { key: "ArrowLeft" });
    expect(screen.getByRole("tab", { name: "Finanzplanung" }).getAttribute("aria-selected")).toBe("true");
    const table = await screen.findByRole("table");
    expect(rowTexts(table).slice(1)).toEqual(["April 2025100,00 €40,00 €60,00 €",
      "Mai 20250,00 €10,00 €50,00 €"]);
    fireEvent.keyDown(screen.getByRole("tab", { name: "Finanzplanung" }), { key: "ArrowRight" });
    fireEvent.keyDown(screen.getByRole("tab", { name: "Überblick" }), { key: "ArrowRight" });
    expect(await screen.findByRole("alert")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("BWA konnte nicht geladen werden");
    expect(screen.getByRole("heading", { name: "Auswertung" })).toBeTruthy();
  });

  it("posts a notice when the year cannot be loaded", async () => {
    backend({ report_data: () => { throw new Error("gesperrt"); } });
    const value = shell();
    render(<ShellContext.Provider value={value}><AnalysisView /></ShellContext.Provider>);
    await waitFor(() => expect(value.notify).toHaveBeenCalledWith(expect.stringContaining("Auswertung konnte nicht geladen werden:"),
      expect.objectContaining({ level: "error" })));
  });
});

describe("the taxes page", () => {
  it("shows the EÜR with its sums, profit, open points and withdrawals on the year tab", async () => {
    backend();
    render(<ShellContext.Provider value={shell({ view: "reports" })}><TaxesView /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("tab", { name: "Jahresabschluss" }));
    const section = await screen.findByRole("region", { name: "Anlage EÜR 2025" });
    const rows = rowTexts(section);
    expect(rows.slice(0, 6)).toEqual([
      "KzBezeichnungBetrag", "112Umsatzsteuerpflichtige Betriebseinnahmen5.000,00 €", "159Summe Betriebseinnahmen5.000,00 €",
      "183Übrige Betriebsausgaben20,00 €", "–Nicht zugeordnet Nicht in der Summe10,00 €", "199Summe Betriebsausgaben20,00 €",
    ]);
    expect(rows[6]).toBe("219Steuerpflichtiger Gewinn/Verlust (in die Einkommensteuererklärung übernehmen)4.980,00 €");
    const open = within(section).getByRole("list", { name: "Offene Punkte der EÜR" });
    expect(within(open).getAllByRole("listitem").map((item) => plain(item.textContent))).toEqual(["Kategorie fehlt · 2 Belege Belege anzeigenAusblenden"]);
    expect(plain(section.textContent)).toContain("davon 100,00 € aus Belegen, 200,00 € aus den Jahresangaben");
    expect(screen.getByText("Keine Gewinnkorrekturen in diesem Jahr.")).toBeTruthy();
  });

  it("places the annual VAT return and the trade-tax return on the year tab and leaves out advance returns a small business need not file", async () => {
    const kz48 = { code: "48", label: "Steuerfreie Umsätze ohne Vorsteuerabzug", baseCents: 100000, taxCents: null };
    const vatReturns = [{ period: "2025-01", label: "Januar 2025", basisNote: "", fields: [kz48], balance: { code: "83", taxCents: 0 }, hints: [], summaryReport: [] }];
    const annual = { period: "2025", fields: [{ code: "46", label: "Sonstige Leistungen (§ 13b UStG)", baseCents: 20000, taxCents: 3800 }],
      balance: { code: "66", taxCents: 3800 }, hints: [] };
    backend({
      report_data: () => ({ report: report(), years, vatReturns, vatAnnual: [annual], otherFiscalYear: null }),
      trade_tax_return: () => ({ stops: [], required: false, description: "Werkstatt", postcode: "80331", city: "München", lines: [],
        addBackCents: 0, earningsCents: 0, measureCents: 0, tradeTaxCents: null }),
      elster_filings: () => [], vat_annual_summary: () => ({ prepaymentsCents: 0, closingCents: 3800, changed: [] }),
    });
    const profile = { country: "DE", activity: "trade", taxModel: "small-business" };
    render(<ShellContext.Provider value={shell({ view: "reports", snapshot: { settings: { storageRoot: "/w", accountingProfile: profile } } as WorkspaceSnapshot })}>
      <TaxesView /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("tab", { name: "Umsatzsteuer" }));
    await screen.findByRole("region", { name: "Abziehbare Vorsteuer" });
    await waitFor(() => expect(screen.queryByRole("region", { name: "Umsatzsteuer-Voranmeldung (Vorbereitung)" })).toBeNull());
    expect(screen.queryByRole("region", { name: "Umsatzsteuererklärung 2025" })).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Jahresabschluss" }));
    expect(await screen.findByRole("region", { name: "Umsatzsteuererklärung 2025" })).toBeTruthy();
    const tradeTax = await screen.findByRole("region", { name: "Gewerbesteuererklärung 2025" });
    expect(await within(tradeTax).findByText("80331 München")).toBeTruthy();
  });

  it("names the next deadline in the header and on the next-step card, which opens its year and tab", async () => {
    const next = { key: "deadline:vat-return:2024-12", kind: "vat-return", period: "2024-12", date: "2025-01-10", from: "2025-01-01",
      done: false, hidden: false, quarterly: false, cents: null };
    const twoYears = [...years, { key: "2024", from: "2024-01-01", to: "2024-12-31", name: "2024", label: "2024" }];
    const vatReturns = [{ period: "2024-12", label: "Dezember 2024", basisNote: "", fields: [], balance: { code: "83", taxCents: 17100 }, hints: [], summaryReport: [] }];
    const transport = backend({
      tax_deadlines: () => ({ due: [next], next }),
      report_data: () => ({ report: report(), years: twoYears, vatReturns, vatAnnual: [], otherFiscalYear: null }),
      tax_calendar: () => [next], tax_assessments: () => [], pending_notices: () => [],
    });
    render(<ShellContext.Provider value={shell({ view: "reports" })}><TaxesView /></ShellContext.Provider>);
    expect(await screen.findByText("Geschäftsjahr 2025 · nächste Frist am 10.01.2025")).toBeTruthy();
    const card = await screen.findByRole("region", { name: "Als Nächstes" });
    expect(plain(card.textContent)).toContain("Umsatzsteuer-Voranmeldung Dezember 2024");
    expect(plain(card.textContent)).toContain("59 Tage überfällig");
    await waitFor(() => expect(plain(card.textContent)).toContain("171,00 €"));
    fireEvent.click(within(card).getByRole("button", { name: "Öffnen" }));
    expect(screen.getByRole("tab", { name: "Umsatzsteuer" }).getAttribute("aria-selected")).toBe("true");
    await waitFor(() => expect(transport.callsOf("report_data")).toContainEqual({ year: "2024" }));
  });

  it("tells a small business in the attention box which limit its turnover passed, and its turnover on the VAT tab", async () => {
    const value = report();
    value.openIncomeCount = 0;
    value.smallBusiness = { previousYearCents: 2_000_000, yearCents: 2_600_000, over25k: { date: "2025-02-20" }, warnings: ["year-over-25k"] };
    backend({ report_data: () => ({ report: value, years, vatReturns: [], vatAnnual: [], otherFiscalYear: null }) });
    const profile = { country: "DE", taxModel: "small-business" };
    render(<ShellContext.Provider value={shell({ view: "reports", snapshot: { settings: { storageRoot: "/w", accountingProfile: profile } } as WorkspaceSnapshot })}>
      <TaxesView /></ShellContext.Provider>);
    const box = await screen.findByRole("region", { name: "Offene Punkte" });
    await waitFor(() => expect(plain(box.textContent)).toContain("Dein Umsatz 2025 liegt seit dem 20.02.2025 über 25.000 €: ab 2026 giltst du nicht mehr als Kleinunternehmer."));
    expect(plain(box.textContent)).toContain("Gezählt wird der Umsatz nach § 19 UStG");
    expect(plain(screen.getByRole("region", { name: "Umsatz 2025" }).textContent)).toContain("von 100.000 € nach § 19 UStG");
    fireEvent.click(screen.getByRole("tab", { name: "Umsatzsteuer" }));
    expect(plain((await screen.findByText(/^Umsatz 2025 nach § 19 UStG/)).textContent))
      .toBe("Umsatz 2025 nach § 19 UStG: 26.000,00 €. Überschreitet er 100.000 €, endet die Kleinunternehmerregelung mit diesem Umsatz.");
  });

  it("opens the overview with the calendar brought into view when a navigation names the calendar", async () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    backend({ tax_calendar: () => [], tax_assessments: () => [], pending_notices: () => [] });
    render(<ShellContext.Provider value={shell({ view: "reports", section: "calendar" })}><TaxesView /></ShellContext.Provider>);
    const calendar = await screen.findByRole("region", { name: "Steuerkalender 2025" });
    await waitFor(() => expect(scrolled.mock.contexts).toContain(calendar));
    expect(screen.getByRole("tab", { name: "Überblick" }).getAttribute("aria-selected")).toBe("true");
  });

  it("offers the receipts and the profile field of an open point, and keeps a hidden one apart", async () => {
    const points = { ...euer, issues: [
      { code: "datev-account", message: "Konto fehlt", severity: "action", receiptId: null, profileField: { field: "categoryAccounts", category: "Büro" } },
      { code: "category", message: "Kategorie fehlt", severity: "warning", receiptId: "r1" },
    ] };
    backend({ euer_preview: () => points });
    const value = shell({ view: "reports" });
    const profile = { country: "DE", hiddenHints: ["euer:2025:category"] };
    value.snapshot = { settings: { storageRoot: "/w", accountingProfile: profile } } as WorkspaceSnapshot;
    render(<ShellContext.Provider value={value}><TaxesView /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("tab", { name: "Jahresabschluss" }));
    const section = await screen.findByRole("region", { name: "Anlage EÜR 2025" });
    const open = within(section).getByRole("list", { name: "Offene Punkte der EÜR" });
    expect(within(open).getAllByRole("listitem")).toHaveLength(1);
    fireEvent.click(within(open).getByRole("button", { name: "Im Buchhaltungsprofil eintragen" }));
    expect(value.navigate).toHaveBeenCalledWith("settings", "invoicing");
    expect(takeProfileFieldRequest()).toBe("categoryAccounts/Büro");
    const hidden = within(section).getByText("Ausgeblendet (1)").closest("details")!;
    fireEvent.click(within(hidden).getByRole("button", { name: "Belege anzeigen" }));
    expect(value.openReceipt).toHaveBeenCalledWith("r1");
    expect(within(hidden).getByRole("button", { name: "Wieder einblenden" })).toBeTruthy();
  });

  it("has no tabs outside Germany and no German year-end forms", async () => {
    const transport = backend();
    render(<ShellContext.Provider value={shell({ snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "AT" } } } as WorkspaceSnapshot })}>
      <TaxesView /></ShellContext.Provider>);
    await waitFor(() => expect(transport.calls.some((call) => call.command === "euer_preview")).toBe(true));
    expect(screen.queryByRole("region", { name: "Anlage EÜR 2025" })).toBeNull();
    expect(screen.queryByRole("tablist")).toBeNull();
    expect(screen.getByRole("region", { name: "Abziehbare Vorsteuer" })).toBeTruthy();
  });
});
