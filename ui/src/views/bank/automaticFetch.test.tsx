import { render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ModulesContext, ReadOnlyContext, ShellContext, type ShellValue } from "../../shell/context";
import { AutomaticBankFetch } from "./AutomaticBankFetch";

const shell = (): ShellValue => ({
  snapshot: { settings: { storageRoot: "/w" } } as WorkspaceSnapshot, dataVersion: "1", today: "2025-03-10", currentYear: "2025", view: "inbox", section: null,
  navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(),
  markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
});

afterEach(() => setTransport(new FakeTransport()));

describe("the automatic bank fetch", () => {
  it("runs at start with the module switches, shows each refusal and reloads", async () => {
    const transport = new FakeTransport({ auto_fetch_bank_lines: () => ({ added: 0, asked: 0, refused: ["Giro: PIN gesperrt"] }) });
    setTransport(transport);
    const value = shell();
    render(
      <ModulesContext.Provider value={{ banking: true, qonto: false, paypal: false, incomeTax: true }}>
        <ShellContext.Provider value={value}><AutomaticBankFetch /></ShellContext.Provider>
      </ModulesContext.Provider>,
    );
    await waitFor(() => expect(value.notify).toHaveBeenCalledWith("Giro: PIN gesperrt", expect.objectContaining({ level: "error" })));
    expect(transport.calls.filter((call) => call.command === "auto_fetch_bank_lines").map((call) => call.args)).toEqual([{ qonto: false, paypal: false }]);
    expect(value.reload).toHaveBeenCalled();
  });

  it("stays quiet while banking is off or the workspace is read-only", async () => {
    const transport = new FakeTransport({ auto_fetch_bank_lines: () => ({ added: 0, asked: 0, refused: [] }) });
    setTransport(transport);
    render(
      <ReadOnlyContext.Provider value={true}>
        <ShellContext.Provider value={shell()}><AutomaticBankFetch /></ShellContext.Provider>
      </ReadOnlyContext.Provider>,
    );
    render(
      <ModulesContext.Provider value={{ banking: false, qonto: true, paypal: false, incomeTax: true }}>
        <ShellContext.Provider value={shell()}><AutomaticBankFetch /></ShellContext.Provider>
      </ModulesContext.Provider>,
    );
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(transport.calls).toEqual([]);
  });
});
