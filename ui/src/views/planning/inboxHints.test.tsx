import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ReadOnlyContext, ShellContext, type ShellValue } from "../../shell/context";
import { PlanningTaskCount, usePlanningHintRows } from "./inboxHints";

const contract = (vendor: string, nextDate: string) => ({
  id: `${vendor}-0000-4000-8000-000000000000`, vendor, grossAmount: 100, vatRate: 19, category: "Miete & Pacht", rhythm: "monthly", nextDate,
});

function shell(): ShellValue {
  const contracts = [contract("Büro Mitte", "2025-03-12"), contract("Leasing AG", "2025-03-09"), contract("Später", "2025-04-30")];
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { contracts } } } as unknown as WorkspaceSnapshot, dataVersion: "1",
    today: "2025-03-10", currentYear: "2025", view: "inbox", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true),
    apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(),
    deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const cost = (vendor: string, purpose: string | null, missing: string[]) => ({
  lastReceiptId: `r-${vendor}`, vendor, purpose, rhythm: "monthly", grossAmount: 10, currency: "EUR", cancelled: false, lastDate: "2024-12-05",
  nextDate: "2025-04-05", missing: missing.map((date) => ({ date, key: `${vendor}@${date}` })), settled: [],
});

function Rows() {
  const rows = usePlanningHintRows(true);
  return <ul>{rows.contracts}{rows.missing}</ul>;
}

afterEach(() => setTransport(new FakeTransport()));

describe("the planning hints of the inbox", () => {
  it("asks to book the earliest due contract and hands in the missing receipts of the last two months", async () => {
    setTransport(new FakeTransport({
      recurring_costs: () => [cost("Telekom", null, ["2024-12-15", "2025-01-15", "2025-02-15"]), cost("Adobe", "Lizenz", ["2025-03-01"]),
        cost("Strom", null, ["2025-02-20"])],
    }));
    render(<ShellContext.Provider value={shell()}><Rows /></ShellContext.Provider>);
    expect(screen.getAllByText("Leasing AG: Rate vom 09.03.2025 buchen").length).toBeGreaterThan(0);
    expect(screen.getByText("und 1 weiterer Vertrag")).toBeTruthy();
    await waitFor(() => expect(screen.getAllByText("4 Belege laufender Kosten fehlen").length).toBeGreaterThan(0));
    expect(screen.getByText("Es fehlen: Telekom (Januar 2025), Telekom (Februar 2025), Strom (Februar 2025) und 1 weitere")).toBeTruthy();
  });

  it("counts due contracts and missing receipts on the badge, and nothing when reading only", async () => {
    setTransport(new FakeTransport({ recurring_costs: () => [cost("Telekom", null, ["2025-02-05"])] }));
    const value = shell();
    render(<ShellContext.Provider value={value}><PlanningTaskCount /></ShellContext.Provider>);
    await waitFor(() => expect(value.setTaskCount).toHaveBeenLastCalledWith("planning", 3));
    const reading = shell();
    render(<ReadOnlyContext.Provider value={true}><ShellContext.Provider value={reading}><PlanningTaskCount /></ShellContext.Provider></ReadOnlyContext.Provider>);
    await waitFor(() => expect(reading.setTaskCount).toHaveBeenLastCalledWith("planning", 0));
  });
});
