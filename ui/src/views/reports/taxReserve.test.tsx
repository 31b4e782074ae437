import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rec, WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { TaxesView } from "./TaxesView";
import { forgetChosenYear } from "./useYearData";
import { emptyReport } from "./yearModel";

function shell(profile: Rec): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: profile } } as WorkspaceSnapshot, dataVersion: "1", today: "2026-05-10",
    currentYear: "2026", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(),
    notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(),
    setEditing: vi.fn(),
  };
}

const years = [{ key: "2026", from: "2026-01-01", to: "2026-12-31", name: "2026", label: "2026" }];

function report() {
  const value = emptyReport();
  value.profitCents = 6000000;
  value.taxPayments.incomeTaxPrepaymentsCents = 100000;
  return value;
}

const estimate = {
  euerProfit: true, profitCents: 5900000, incomeTaxCents: 1500000, tradeTaxCents: 496800, tradeTaxCreditCents: 300000, solidarityCents: 0,
  tradeTaxPrepaymentsCents: 50000, tradeScheduled: false, scheduled: false, prepaymentsCents: 200000, reserveCents: 1446800,
};

const plain = (text: string | null) => (text ?? "").replace(/[\u00a0\u202f]/g, " ").replace(/\u2212/g, "-");

afterEach(() => {
  setTransport(new FakeTransport());
  forgetChosenYear();
});

function backend(reserve: () => unknown, other: Rec | null = null) {
  const transport = new FakeTransport({
    report_data: () => ({ report: report(), years, vatReturns: [], vatAnnual: [], otherFiscalYear: other }),
    euer_preview: () => ({ lines: [], incomeCents: 0, expensesCents: 0, profitCents: 5900000, issues: [], withdrawalsCents: 0, depositsCents: 0,
      knownWithdrawalsCents: 0, knownDepositsCents: 0 }),
    tax_reserve: reserve,
  });
  setTransport(transport);
  return transport;
}

const sole = { country: "DE", legalForm: "einzelunternehmen", taxAssessment: "single", otherTaxableIncome: 1200, taxPrepayments: 2000 };

describe("the tax reserve", () => {
  it("asks with the year's profit and prepayments and shows the estimate's rows in order, on the overview card and its tab", async () => {
    const transport = backend(() => estimate);
    render(<ShellContext.Provider value={shell(sole)}><TaxesView /></ShellContext.Provider>);
    const card = await screen.findByRole("region", { name: "Noch zurückzulegen" });
    await waitFor(() => expect(plain(card.textContent)).toContain("14.468,00 €"));
    expect(transport.calls.filter((call) => call.command === "tax_reserve").at(-1)!.args).toEqual({
      request: { year: 2026, profitCents: 6000000, euerProfitCents: 5900000, recordedPrepaymentsCents: 100000, recordedTradeTaxCents: 0 },
    });
    fireEvent.click(within(card).getByRole("button", { name: "Steuerrücklage öffnen" }));
    expect(screen.getByRole("tab", { name: "Rücklage" }).getAttribute("aria-selected")).toBe("true");
    const view = screen.getByRole("region", { name: "Steuerrücklage" });
    expect(within(view).getByText("Geschätzt nach dem Einkommensteuertarif 2026")).toBeTruthy();
    expect(within(view).getAllByRole("row").map((row) => plain(row.textContent))).toEqual([
      "Gewinn laut Anlage EÜR59.000,00 €",
      "Andere zu versteuernde Einkünfte1.200,00 €",
      "Einkommensteuer (Grundtarif)15.000,00 €",
      "Anrechnung der Gewerbesteuer (§ 35 EStG)-3.000,00 €",
      "Solidaritätszuschlag0,00 €",
      "Gewerbesteuer4.968,00 €",
      "Gezahlte Gewerbesteuer-Vorauszahlungen500,00 €",
      "Einkommensteuer-Vorauszahlungen (davon 1.000,00 € als Zahlung erfasst)2.000,00 €",
      "Noch zurückzulegen14.468,00 €",
    ]);
    expect(view.querySelector(".report-row-total strong")).toBeTruthy();
    // Profile prepayments and recorded ones both exist while none are scheduled.
    expect(within(view).getByText(/nicht doppelt zählen/)).toBeTruthy();
    expect(within(view).getByText(/der Steuerbescheid für 2026/)).toBeTruthy();
  });

  it("uses the joint label, leaves out trade tax without it and counts another fiscal year of the same tax year", async () => {
    const other = { span: { key: "2026-R", from: "2026-01-01", to: "2026-06-30", name: "Rumpf 2026", label: "Jan–Jun 2026" },
      profitCents: 1000000, yearInputsError: "Kaputt", assetsOpen: true };
    const transport = backend(() => ({ ...estimate, euerProfit: false, tradeTaxCents: null, scheduled: true }), other);
    render(<ShellContext.Provider value={shell({ ...sole, taxAssessment: "joint" })}><TaxesView /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("tab", { name: "Rücklage" }));
    const view = screen.getByRole("region", { name: "Steuerrücklage" });
    await waitFor(() => expect(within(view).queryAllByRole("row")).toHaveLength(6));
    expect(within(view).getAllByRole("row").map((row) => plain(row.textContent))).toEqual([
      "Vorläufiger Gewinn 2026 (Jan–Jun 2026, 2026)59.000,00 €",
      "Andere zu versteuernde Einkünfte1.200,00 €",
      "Einkommensteuer (Splittingtarif)15.000,00 €",
      "Solidaritätszuschlag0,00 €",
      "Einkommensteuer-Vorauszahlungen laut Bescheid2.000,00 €",
      "Noch zurückzulegen14.468,00 €",
    ]);
    expect(transport.calls.filter((call) => call.command === "tax_reserve").at(-1)!.args).toEqual({
      request: { year: 2026, profitCents: 7000000, euerProfitCents: null, recordedPrepaymentsCents: 100000, recordedTradeTaxCents: 0 },
    });
    expect(within(view).getByText("Die Jahresangaben von Jan–Jun 2026 konnten nicht berücksichtigt werden: Kaputt")).toBeTruthy();
    expect(within(view).getByText("Bei den Anlagegütern von Jan–Jun 2026 ist noch etwas offen.")).toBeTruthy();
    expect(within(view).queryByText(/nicht doppelt zählen/)).toBeNull();
  });

  it("asks nothing without a legal form and says so on the card and the tab", async () => {
    const transport = backend(() => estimate);
    render(<ShellContext.Provider value={shell({ country: "DE" })}><TaxesView /></ShellContext.Provider>);
    const card = screen.getByRole("region", { name: "Noch zurückzulegen" });
    expect(within(card).getByText("–")).toBeTruthy();
    expect(within(card).getByText("Rechtsform und Veranlagung im Buchhaltungsprofil eintragen")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Rücklage" }));
    expect(screen.getByText(/Trage im Buchhaltungsprofil deine Rechtsform/)).toBeTruthy();
    await waitFor(() => expect(transport.calls.some((call) => call.command === "report_data")).toBe(true));
    expect(transport.calls.some((call) => call.command === "tax_reserve")).toBe(false);
  });

  it("names the last tariff year for a year without one and shows a failure as an alert", async () => {
    backend(() => null);
    const { unmount } = render(<ShellContext.Provider value={shell(sole)}><TaxesView /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("tab", { name: "Rücklage" }));
    expect(await screen.findByText(/das Programm kennt die Tarife bis 2027/)).toBeTruthy();
    expect(screen.getByText("Steuerjahr 2026")).toBeTruthy();
    unmount();
    forgetChosenYear();
    backend(() => { throw new Error("Das Auswertungsjahr ist ungültig."); });
    render(<ShellContext.Provider value={shell(sole)}><TaxesView /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("tab", { name: "Rücklage" }));
    const view = screen.getByRole("region", { name: "Steuerrücklage" });
    expect((await within(view).findByRole("alert")).textContent).toContain("Das Auswertungsjahr ist ungültig.");
  });

  it("stands below the VAT cards outside Germany, saying it is for Germany only", async () => {
    backend(() => estimate);
    render(<ShellContext.Provider value={shell({ ...sole, country: "AT" })}><TaxesView /></ShellContext.Provider>);
    expect(screen.queryByRole("tablist")).toBeNull();
    expect(within(screen.getByRole("region", { name: "Steuerrücklage" })).getByText(/nur für Deutschland/)).toBeTruthy();
  });
});
