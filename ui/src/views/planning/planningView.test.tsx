import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { PlanningView } from "./PlanningView";
import type { Contract } from "./planning";

const rent: Contract = {
  id: "0f1e2d3c-4b5a-4697-8877-665544332211", vendor: "Büro Mitte", grossAmount: 595, vatRate: 19, category: "Miete & Pacht",
  rhythm: "monthly", nextDate: "2025-03-12", day: 12,
};

function shell(contracts: Contract[]): ShellValue {
  const snapshot = { settings: { storageRoot: "/w", accountingProfile: { taxModel: "standard", contracts } } } as unknown as WorkspaceSnapshot;
  return {
    snapshot, dataVersion: "1", today: "2025-03-10", currentYear: "2025", view: "recurring", section: null,
    navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(async () => undefined), notify: vi.fn(),
    busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const telekom = {
  lastReceiptId: "r-tel", vendor: "Telekom", rhythm: "monthly", grossAmount: 39.95, currency: "EUR", cancelled: false, lastDate: "2025-02-03",
  nextDate: "2025-04-03", missing: [{ date: "2025-03-03", key: "r-tel@2025-03" }], settled: [],
};

function backend(saveReceipt: () => unknown = () => ({})) {
  // The settings answer the profile as stored, as the program does.
  const stored = (args: unknown) => ({ settings: { storageRoot: "/w", accountingProfile: (args as { settings: { accountingProfile: unknown } }).settings.accountingProfile } });
  return new FakeTransport({
    recurring_series: () => [], recurring_costs: () => [telekom], invoice_attention: () => ({ receipts: [], numberConflicts: [] }),
    receipt_page: () => ({ items: [] }), update_settings: stored, save_receipt: saveReceipt,
  });
}

afterEach(() => setTransport(new FakeTransport()));

describe("the planning view", () => {
  it("books a due contract: the contract moves on first, then its receipt is stored", async () => {
    const transport = backend();
    setTransport(transport);
    const value = shell([rent]);
    render(<ShellContext.Provider value={value}><PlanningView /></ShellContext.Provider>);
    const contracts = screen.getByRole("region", { name: "Verträge" });
    fireEvent.click(within(contracts).getByRole("button", { name: "Buchen" }));
    await waitFor(() => expect(value.notify).toHaveBeenCalledWith("Büro Mitte gebucht.", expect.objectContaining({ level: "success" })));
    const [update] = transport.callsOf("update_settings") as { settings: { accountingProfile: { contracts: Contract[] } } }[];
    expect(update!.settings.accountingProfile.contracts).toEqual([{ ...rent, nextDate: "2025-04-12" }]);
    const [saved] = transport.callsOf("save_receipt") as { receipt: Record<string, unknown>; archive: boolean }[];
    expect(saved).toMatchObject({ archive: true, receipt: { id: "0f1e2d3c-4b5a-4697-8877-202503120000", serviceEndDate: "2025-04-11", grossAmount: 595 } });
    expect(transport.calls.findIndex((call) => call.command === "update_settings"))
      .toBeLessThan(transport.calls.findIndex((call) => call.command === "save_receipt"));
  });

  it("puts the contract back when its receipt cannot be stored", async () => {
    const transport = backend(() => {
      throw "Der Speicher ist voll.";
    });
    setTransport(transport);
    const value = shell([rent]);
    render(<ShellContext.Provider value={value}><PlanningView /></ShellContext.Provider>);
    fireEvent.click(within(screen.getByRole("region", { name: "Verträge" })).getByRole("button", { name: "Buchen" }));
    await waitFor(() => expect(transport.callsOf("update_settings")).toHaveLength(2));
    type Update = { settings: { accountingProfile: { contracts: Contract[] }; accountingProfileBase: { contracts: Contract[] } } };
    const restored = (transport.callsOf("update_settings")[1] as Update).settings;
    // The contract is put back as a change of the profile that was stored with it moved on.
    expect(restored.accountingProfile.contracts).toEqual([rent]);
    expect(restored.accountingProfileBase.contracts).toEqual([{ ...rent, nextDate: "2025-04-12" }]);
    expect(value.notify).toHaveBeenCalledWith("Büro Mitte konnte nicht gebucht werden: Der Speicher ist voll.", expect.objectContaining({ level: "error" }));
  });

  it("shows the figures, the next thirty days and a recurring cost whose receipt is missing", async () => {
    setTransport(backend());
    render(<ShellContext.Provider value={shell([rent])}><PlanningView /></ShellContext.Provider>);
    const costs = screen.getByRole("region", { name: "Laufende Kosten" });
    await within(costs).findByText("Beleg fehlt");
    expect(within(costs).getByText(/März 2025/)).toBeTruthy();
    const next = screen.getByRole("region", { name: "Die nächsten 30 Tage" });
    expect(within(next).getAllByRole("listitem").map((row) => row.textContent)).toEqual([
      expect.stringContaining("Büro Mitte"), expect.stringContaining("Telekom"),
    ]);
    expect(screen.getByText("Kosten pro Monat").nextElementSibling?.textContent).toMatch(/634,95/);
    fireEvent.click(screen.getByRole("button", { name: "Einnahmen" }));
    expect(screen.queryByRole("region", { name: "Laufende Kosten" })).toBeNull();
  });

  it("checks a new contract before saving it and stores it in the profile", async () => {
    const transport = backend();
    setTransport(transport);
    render(<ShellContext.Provider value={shell([])}><PlanningView /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("button", { name: "Vertrag anlegen" }));
    const dialog = screen.getByRole("dialog", { name: "Neuer Vertrag" });
    const save = within(dialog).getByRole("button", { name: "Speichern" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Vertragspartner *"), { target: { value: " Leasing AG " } });
    fireEvent.change(within(dialog).getByLabelText("Betrag pro Rate (brutto)"), { target: { value: "250" } });
    fireEvent.click(save);
    await waitFor(() => expect(transport.callsOf("update_settings")).toHaveLength(1));
    const stored = (transport.callsOf("update_settings")[0] as { settings: { accountingProfile: { contracts: Contract[] } } }).settings;
    expect(stored.accountingProfile.contracts).toEqual([expect.objectContaining({ vendor: "Leasing AG", grossAmount: 250, rhythm: "monthly", nextDate: "2025-03-10", day: 10 })]);
  });
});
