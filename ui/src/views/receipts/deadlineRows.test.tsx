import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import type { Deadline } from "../reports/TaxCalendar";
import { DeadlineRow, DeadlineTaskCount } from "./deadlineRows";

const vatReturn: Deadline = { key: "vat-return:2025-02", kind: "vat-return", period: "2025-02", date: "2025-03-10", from: "2025-03-01", done: false,
  hidden: false, quarterly: false, cents: 17100 };

function shell(): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { hiddenHints: ["other"] } } } as unknown as WorkspaceSnapshot, dataVersion: "1",
    today: "2025-03-12", currentYear: "2025", view: "inbox", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true),
    apply: vi.fn(async (work: Promise<unknown>) => {
      await work;
    }), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  } as ShellValue;
}

afterEach(() => setTransport(new FakeTransport()));

describe("a tax deadline in the inbox", () => {
  it("shows how long it is overdue, opens the VAT tab and is hidden only after asking", async () => {
    const transport = new FakeTransport({ update_settings: () => ({ settings: { storageRoot: "/w" } }) });
    setTransport(transport);
    const value = shell();
    render(<ShellContext.Provider value={value}><ul><DeadlineRow deadline={vatReturn} /></ul></ShellContext.Provider>);
    expect(screen.getAllByText("Umsatzsteuer-Voranmeldung Februar 2025").length).toBeGreaterThan(0);
    expect(screen.getByText("2 Tage überfällig")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    expect(value.navigate).toHaveBeenCalledWith("reports", "vat");
    fireEvent.click(screen.getByRole("button", { name: "Umsatzsteuer-Voranmeldung Februar 2025" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Ausblenden" }));
    const dialog = screen.getByRole("alertdialog", { name: "Frist ausblenden?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Ausblenden" }));
    await waitFor(() => expect(transport.callsOf("update_settings")).toHaveLength(1));
    const stored = (transport.callsOf("update_settings")[0] as { settings: { accountingProfile: { hiddenHints: string[] } } }).settings;
    expect(stored.accountingProfile.hiddenHints).toEqual(["other", "vat-return:2025-02"]);
  });

  it("counts the due deadlines on the badge", async () => {
    setTransport(new FakeTransport({ tax_deadlines: () => ({ due: [vatReturn, { ...vatReturn, key: "b" }], next: vatReturn }) }));
    const value = shell();
    render(<ShellContext.Provider value={value}><DeadlineTaskCount /></ShellContext.Provider>);
    await waitFor(() => expect(value.setTaskCount).toHaveBeenLastCalledWith("deadlines", 2));
  });
});
