import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { BankView } from "./BankView";

const counts = { open: 2, awaiting: 0, assigned: 0, private: 0, ignored: 0 };
const line = (id: string, purpose: string, amountCents: number) => ({
  id, accountId: "acc", date: "2025-03-03", amountCents, counterparty: "Kunde AG", purpose, state: "open", versions: [`v-${id}`], conflicted: false,
  partLabels: [], duplicates: 0, takesBack: [], waits: false,
});
const receipt = (receiptId: string, invoiceNumber: string, remainingCents: number) => ({
  receiptId, vendor: "Kunde AG", invoiceNumber, invoiceDate: "2025-02-20", remainingCents, chargesCents: 0, incoming: true, versions: [`r-${receiptId}`],
});
const proposed = (lineId: string, receiptId: string, amountCents: number) => ({
  lineId, versions: [`v-${lineId}`], recorded: [], awaiting: false,
  state: { kind: "proposed", safe: true, reasons: ["invoiceNumber", "exactAmount"], payments: [{ receiptId, amountCents, remainingAfterCents: 0 }] },
});

function shell(patch: Partial<ShellValue> = {}): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w" } } as WorkspaceSnapshot, dataVersion: "1", today: "2025-03-10", currentYear: "2025", view: "bank", section: null,
    navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(),
    openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(), ...patch,
  };
}

afterEach(() => setTransport(new FakeTransport()));

describe("the bank view", () => {
  it("accepts all safe proposals in one confirmation and reports the payments", async () => {
    const transport = new FakeTransport({
      bank_overview: () => ({ accounts: [{ id: "acc", name: "Giro", iban: "DE89370400440532013000", startDate: "2025-01-01", counts, lastDate: "2025-03-04",
        balances: { balance: { date: "2025-03-04", cents: 168650 } } }], rules: [], bookings: [], needsReceipt: [] }),
      bank_lines: () => ({ items: [line("l1", "RE-1", 11900), line("l2", "RE-2", 5000)], totalItems: 2, counts }),
      bank_review: () => ({ lines: [proposed("l1", "R1", 11900), proposed("l2", "R2", 5000)], openReceipts: [receipt("R1", "RE-1", 11900), receipt("R2", "RE-2", 5000)] }),
      confirm_bank_lines: () => ({ settings: { storageRoot: "/w" } }),
    });
    setTransport(transport);
    const value = shell();
    render(<ShellContext.Provider value={value}><BankView /></ShellContext.Provider>);
    expect(await screen.findByText("2 sichere Zuordnungen")).toBeTruthy();
    expect(screen.getByText("Giro")).toBeTruthy();
    expect(screen.getByText("DE89 … 3000")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Alle sicheren übernehmen" }));
    await waitFor(() => expect(value.notify).toHaveBeenCalledWith("2 Zahlungen erfasst.", expect.objectContaining({ level: "success" })));
    const sent = transport.calls.find((call) => call.command === "confirm_bank_lines")!.args as { confirmations: unknown[] };
    expect(sent.confirmations).toEqual([
      { lineId: "l1", expectedVersions: ["v-l1"], parts: [{ kind: "pay", amountCents: 11900, receiptId: "R1", expectedVersions: ["r-R1"] }] },
      { lineId: "l2", expectedVersions: ["v-l2"], parts: [{ kind: "pay", amountCents: 5000, receiptId: "R2", expectedVersions: ["r-R2"] }] },
    ]);
    expect(value.takeSnapshot).toHaveBeenCalled();
  });

  it("opens on the state the caller asks for and sends it with the page request", async () => {
    const transport = new FakeTransport({
      bank_overview: () => ({ accounts: [], rules: [], bookings: [], needsReceipt: [] }),
      bank_lines: () => ({ items: [], totalItems: 0, counts: { ...counts, open: 0 } }),
    });
    setTransport(transport);
    render(<ShellContext.Provider value={shell({ section: "awaiting" })}><BankView /></ShellContext.Provider>);
    expect(await screen.findByText("Noch kein Bankkonto")).toBeTruthy();
    const request = (transport.calls.find((call) => call.command === "bank_lines")!.args as { request: { state: string } }).request;
    expect(request.state).toBe("awaiting");
  });

  it("asks for a statement file at once when its caller opens it to import one", async () => {
    const transport = new FakeTransport({
      bank_overview: () => ({ accounts: [], rules: [], bookings: [], needsReceipt: [] }),
      bank_lines: () => ({ items: [], totalItems: 0, counts: { ...counts, open: 0 } }),
      "plugin:dialog|open": () => null,
    });
    setTransport(transport);
    render(<ShellContext.Provider value={shell({ section: "import" })}><BankView /></ShellContext.Provider>);
    await waitFor(() => expect(transport.calls.some((call) => call.command === "plugin:dialog|open")).toBe(true));
    expect(transport.calls.filter((call) => call.command === "inspect_bank_file")).toEqual([]);
  });
});
