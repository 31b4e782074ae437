import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { EuerFiling } from "./EuerFiling";
import type { EuerPreview } from "./useYearData";

function shell(today: string): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "DE" } } } as WorkspaceSnapshot, dataVersion: "1", today, currentYear: "2025",
    view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(),
    busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const span = { key: "2025", from: "2025-01-01", to: "2025-12-31", name: "2025", label: "2025" };
const preview = (profitCents: number): EuerPreview => ({
  lines: [], incomeCents: profitCents, expensesCents: 0, profitCents, issues: [], withdrawalsCents: 30000, depositsCents: 0,
  knownWithdrawalsCents: 0, knownDepositsCents: 0,
});

afterEach(() => setTransport(new FakeTransport()));

function backend(send: (args: { pin: string | null }) => unknown, findings: unknown[] = [], certificate = true) {
  const transport = new FakeTransport({
    elster_check_euer: () => ({ findings }),
    elster_setup: () => ({ available: true, noticeAccepted: true, certificate }),
    elster_filings: () => [],
    elster_send_euer: (args) => send(args as { pin: string | null }),
  });
  setTransport(transport);
  return transport;
}

const render2026 = (profit = 100000) => render(<ShellContext.Provider value={shell("2026-02-01")}><EuerFiling span={span} preview={preview(profit)} /></ShellContext.Provider>);

describe("sending the EÜR", () => {
  it("clears the PIN after a refused attempt and after the successful one, and sends the typed PIN each time", async () => {
    let refuse = true;
    const transport = backend(() => {
      if (refuse) throw new Error("PIN falsch");
      return { kind: "euer", period: "2025" };
    });
    render2026();
    fireEvent.click(screen.getByRole("button", { name: "Mit ELSTER prüfen" }));
    expect(await screen.findByText("ELSTER hat die Anlage EÜR ohne Fehler geprüft.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "An ELSTER senden" }));
    const dialog = await screen.findByRole("dialog", { name: "Anlage EÜR 2025 an ELSTER senden" });
    expect(dialog.textContent).toContain("Entnahmen (Kz 122): 300,00");
    const pin = await screen.findByLabelText("PIN") as HTMLInputElement;
    expect(pin.type).toBe("password");
    fireEvent.change(pin, { target: { value: "123456" } });
    fireEvent.click(screen.getByRole("button", { name: "Jetzt senden" }));
    expect(await screen.findByText("PIN falsch")).toBeTruthy();
    expect((screen.getByLabelText("PIN") as HTMLInputElement).value).toBe("");
    expect(screen.getByRole("button", { name: "Jetzt senden" }).hasAttribute("disabled")).toBe(true);

    refuse = false;
    fireEvent.change(screen.getByLabelText("PIN"), { target: { value: "654321" } });
    fireEvent.click(screen.getByRole("button", { name: "Jetzt senden" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const sent = transport.calls.filter((call) => call.command === "elster_send_euer").map((call) => call.args);
    expect(sent).toEqual([{ year: "2025", pin: "123456" }, { year: "2025", pin: "654321" }]);
    // The check is cleared with the send; opening again starts with an empty PIN.
    expect(screen.queryByRole("button", { name: "An ELSTER senden" })).toBeNull();
    expect(document.body.innerHTML).not.toContain("654321");
  });

  it("sends with the identity card as null, never the PIN field's text", async () => {
    const transport = backend(() => ({}), [], false);
    render2026();
    fireEvent.click(screen.getByRole("button", { name: "Mit ELSTER prüfen" }));
    fireEvent.click(await screen.findByRole("button", { name: "An ELSTER senden" }));
    await screen.findByText("Eine Zertifikatsdatei kannst du unter „ELSTER einrichten“ hinterlegen.");
    expect(screen.getByRole("button", { name: "Zertifikatsdatei" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Jetzt senden" }));
    await waitFor(() => expect(transport.calls.find((call) => call.command === "elster_send_euer")?.args).toEqual({ year: "2025", pin: null }));
  });

  it("lists ELSTER's findings with their Kennzahl and offers no sending", async () => {
    backend(() => ({}), [{ kennzahl: "219", text: "Gewinn fehlt" }]);
    render2026();
    fireEvent.click(screen.getByRole("button", { name: "Mit ELSTER prüfen" }));
    expect(await screen.findByText("ELSTER meldet einen Fehler:")).toBeTruthy();
    expect(screen.getByText("Kz 219: Gewinn fehlt")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "An ELSTER senden" })).toBeNull();
  });

  it("waits for the end of the fiscal year and retires a check once the figures change", async () => {
    backend(() => ({}));
    const view = render(<ShellContext.Provider value={shell("2025-11-01")}><EuerFiling span={span} preview={preview(100000)} /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("button", { name: "Mit ELSTER prüfen" }));
    expect(await screen.findByText("Senden kannst du die Anlage EÜR, sobald das Wirtschaftsjahr am 31.12.2025 geendet hat.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "An ELSTER senden" })).toBeNull();
    view.rerender(<ShellContext.Provider value={shell("2025-11-01")}><EuerFiling span={span} preview={preview(120000)} /></ShellContext.Provider>);
    expect(screen.queryByText("ELSTER hat die Anlage EÜR ohne Fehler geprüft.")).toBeNull();
  });
});
