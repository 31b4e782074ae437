import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rec, WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type FakeHandler } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { ExtensionDialog } from "./ExtensionDialog";
import { TaxesView } from "./TaxesView";
import { forgetChosenYear } from "./useYearData";
import { emptyReport } from "./yearModel";

function shell(profile: Rec): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: profile } } as WorkspaceSnapshot, dataVersion: "1", today: "2026-02-05",
    currentYear: "2026", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(async () => {}),
    notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const plain = (text: string | null) => (text ?? "").replace(/[\u00a0\u202f]/g, " ");

function backend(extra: Record<string, FakeHandler> = {}) {
  const transport = new FakeTransport({
    elster_setup: () => ({ available: true, noticeAccepted: true, certificate: false }),
    update_settings: () => ({ settings: {} }),
    elster_send_extension: () => ({}),
    elster_special_prepayment: () => ({ proposalCents: 120000, months: [["Januar 2025", 100000], ["Februar 2025", 50000]], activeMonths: 2,
      previousCents: null, sumCents: 1320000 }),
    ...extra,
  });
  setTransport(transport);
  return transport;
}

afterEach(() => {
  setTransport(new FakeTransport());
  forgetChosenYear();
});

const settingsSent = (transport: FakeTransport) =>
  (transport.calls.find((call) => call.command === "update_settings")!.args as { settings: { accountingProfile: Rec } }).settings.accountingProfile.vatExtensions;

describe("the permanent extension", () => {
  it("stores null for a quarterly filer, not 0, and asks for no proposal", async () => {
    const transport = backend();
    const close = vi.fn();
    render(<ShellContext.Provider value={shell({ country: "DE" })}><ExtensionDialog year="2026" quarterly filed={false} onClose={close} onSent={vi.fn()} /></ShellContext.Provider>);
    const dialog = await screen.findByRole("dialog", { name: "Dauerfristverlängerung 2026" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Speichern" }));
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect(settingsSent(transport)).toEqual({ 2026: null });
    expect(transport.calls.some((call) => call.command === "elster_special_prepayment")).toBe(false);
  });

  it("proposes one eleventh in whole euros for a monthly filer, saves it in cents and sends it with the identity card", async () => {
    const transport = backend();
    const sent = vi.fn();
    render(<ShellContext.Provider value={shell({ country: "DE", vatExtensions: { 2025: 90000 } })}>
      <ExtensionDialog year="2026" quarterly={false} filed onClose={vi.fn()} onSent={sent} /></ShellContext.Provider>);
    const dialog = await screen.findByRole("dialog", { name: "Dauerfristverlängerung 2026" });
    const amount = await within(dialog).findByLabelText("Sondervorauszahlung (volle Euro)") as HTMLInputElement;
    expect(amount.value).toBe("1200");
    expect(plain(dialog.textContent)).toContain("Vorschlag: 1.200,00 €");
    expect(plain(dialog.textContent)).toContain("Summe 13.200,00 €, davon ein Elftel in vollen Euro: 1.200,00 €");
    expect(within(dialog).getByText(/ein neuer ersetzt ihn/)).toBeTruthy();
    fireEvent.change(amount, { target: { value: "1300" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Speichern und an ELSTER senden" }));
    await waitFor(() => expect(sent).toHaveBeenCalled());
    expect(settingsSent(transport)).toEqual({ 2025: 90000, 2026: 130000 });
    expect(transport.calls.find((call) => call.command === "elster_send_extension")!.args).toEqual({ year: 2026, cents: 130000, pin: null });
  });

  it("removes a saved year after asking, and keeps the dialog with a failed send", async () => {
    const transport = backend({ elster_send_extension: () => { throw new Error("ELSTER nicht erreichbar"); } });
    const close = vi.fn();
    const sent = vi.fn();
    render(<ShellContext.Provider value={shell({ country: "DE", vatExtensions: { 2026: 50000 } })}>
      <ExtensionDialog year="2026" quarterly={false} filed={false} onClose={close} onSent={sent} /></ShellContext.Provider>);
    const dialog = await screen.findByRole("dialog", { name: "Dauerfristverlängerung 2026" });
    expect((await within(dialog).findByLabelText("Sondervorauszahlung (volle Euro)") as HTMLInputElement).value).toBe("500");
    fireEvent.click(within(dialog).getByRole("button", { name: "Speichern und an ELSTER senden" }));
    expect(await within(dialog).findByText("ELSTER nicht erreichbar")).toBeTruthy();
    expect(sent).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole("button", { name: "Verlängerung entfernen" }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Verlängerung entfernen" }));
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect((transport.calls.filter((call) => call.command === "update_settings").at(-1)!.args as { settings: { accountingProfile: Rec } })
      .settings.accountingProfile.vatExtensions).toEqual({});
  });
});

describe("the VAT tab's tax office and the overview's turnover card", () => {
  it("shows the VAT paid and refunded for the year, and the turnover of a small business on the overview", async () => {
    const report = emptyReport();
    report.taxPayments = { ...report.taxPayments, vatPaidCents: 30000, vatRefundedCents: 5000, vatForYearCents: 25000 };
    report.smallBusiness = { previousYearCents: 0, yearCents: 1800000, warnings: [] };
    backend({
      report_data: () => ({ report, years: [{ key: "2026", from: "2026-01-01", to: "2026-12-31", name: "2026", label: "2026" }], vatReturns: [], vatAnnual: [],
        otherFiscalYear: null }),
      euer_preview: () => ({ lines: [], incomeCents: 0, expensesCents: 0, profitCents: 0, issues: [], withdrawalsCents: 0, depositsCents: 0,
        knownWithdrawalsCents: 0, knownDepositsCents: 0 }),
    });
    render(<ShellContext.Provider value={shell({ country: "DE", taxModel: "small-business" })}><TaxesView /></ShellContext.Provider>);
    const turnover = await screen.findByRole("region", { name: "Umsatz 2026" });
    await waitFor(() => expect(plain(turnover.textContent)).toContain("18.000,00 €"));
    expect(plain(turnover.textContent)).toContain("von 25.000 € nach § 19 UStG");
    fireEvent.click(screen.getByRole("tab", { name: "Umsatzsteuer" }));
    const office = screen.getByRole("region", { name: "Ans Finanzamt (USt)" });
    expect(within(office).getAllByRole("row").map((row) => plain(row.textContent))).toEqual([
      "Gezahlt (EÜR Kz 186)300,00 €", "Erstattet (EÜR Kz 141)50,00 €", "Für die Voranmeldungen 2026 gezahlt250,00 €", "Vorläufige Zahllast 20260,00 €",
    ]);
    expect(plain(office.textContent)).toContain("Zahlungen bis zum 31.12.,");
  });
});
