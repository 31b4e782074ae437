import { configure, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { useBankInboxRows } from "./inboxTasks";

configure({ asyncUtilTimeout: 5000 });

const counts = (open: number, awaiting: number) => ({ open, awaiting, assigned: 0, private: 0, ignored: 0 });
const awaiting = (id: string, counterparty: string, purpose: string) => ({
  id, accountId: "a1", date: "2025-03-03", amountCents: -4990, counterparty, purpose, state: "awaiting", decision: { state: "awaiting", note: "Rechnung kommt per Post" },
  versions: [], conflicted: false, partLabels: [], duplicates: 0, takesBack: [], waits: false,
});

const title = ".receipt-row-title";

function Rows() {
  return <div>{useBankInboxRows(true)}</div>;
}

afterEach(() => setTransport(new FakeTransport()));

describe("the bank's rows in the inbox", () => {
  it("asks for the releases, counts the open lines, lists three awaiting lines and the rest, and leads to the bank view", async () => {
    setTransport(new FakeTransport({
      bank_overview: () => ({ accounts: [
        { id: "a1", name: "Giro", startDate: "2025-01-01", counts: counts(2, 4), balances: {} },
        { id: "a2", name: "Tagesgeld", startDate: "2025-01-01", counts: counts(1, 0), balances: {} },
      ], rules: [], bookings: [], needsReceipt: [] }),
      bank_lines: () => ({ items: [awaiting("l1", "Hosting GmbH", ""), awaiting("l2", "", "Lastschrift 4711"), awaiting("l3", "", "")], totalItems: 4, counts: counts(3, 4) }),
      bank_connections: () => ({ accounts: { a1: "fints" }, fints: true, releases: ["a1"] }),
    }));
    const navigate = vi.fn();
    const value = {
      snapshot: { settings: { storageRoot: "/w" } } as WorkspaceSnapshot, dataVersion: "1", today: "2025-03-10", currentYear: "2025", view: "inbox", section: null,
      navigate, takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(),
      markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
    } as ShellValue;
    render(<ShellContext.Provider value={value}><Rows /></ShellContext.Provider>);
    expect(await screen.findByText("Giro: Freigabe für den Abruf nötig", { selector: title })).toBeTruthy();
    expect(screen.getByText("3 Bankumsätze zuordnen", { selector: title })).toBeTruthy();
    expect(screen.getByText("Beleg fehlt: Hosting GmbH", { selector: title })).toBeTruthy();
    expect(screen.getByText("Beleg fehlt: Lastschrift 4711", { selector: title })).toBeTruthy();
    expect(screen.getByText("Beleg fehlt: Ohne Namen", { selector: title })).toBeTruthy();
    expect(screen.getAllByText(/Rechnung kommt per Post/, { selector: ".receipt-row-detail" })).toHaveLength(3);
    expect(screen.getByText("1 weiterer Umsatz wartet auf seinen Beleg", { selector: title })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Umsätze abrufen" }));
    expect(navigate).toHaveBeenLastCalledWith("bank", "fetch:a1");
    fireEvent.click(screen.getAllByRole("button", { name: "Ohne Beleg buchen" })[0]!);
    expect(navigate).toHaveBeenLastCalledWith("bank", "book:l1");
  });
});
