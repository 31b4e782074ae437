import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { TradeTaxSection, type TradeTaxReturn } from "./TradeTax";

function shell(): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "DE", activity: "trade" } } } as WorkspaceSnapshot, dataVersion: "1",
    today: "2026-03-01", currentYear: "2026", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true),
    apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(),
    setEditing: vi.fn(),
  };
}

const figures = (changes: Partial<TradeTaxReturn> = {}): TradeTaxReturn => ({
  stops: [], required: true, description: "Fahrradwerkstatt", postcode: "80331", city: "München", beganOn: "01.03.2020",
  lines: [{ line: "36", field: "Gewinn aus Gewerbebetrieb", cents: 4_000_000 }, { line: "48", field: "Entgelte für Schulden", cents: 30_000 }],
  addBackCents: 0, earningsCents: 4_000_000, measureCents: 54_200, tradeTaxCents: 211_380, ...changes,
});

/** Amounts carry a no-break space before the euro sign. */
const plain = (text: string | null) => (text ?? "").replace(/\u00a0/g, " ");

afterEach(() => setTransport(new FakeTransport()));

function backend(reply: () => unknown, send: (args: { year: number; pin: string | null }) => unknown = () => ({})) {
  let filings: unknown[] = [];
  const transport = new FakeTransport({
    trade_tax_return: reply,
    elster_check_trade_tax: () => ({ findings: [] }),
    elster_setup: () => ({ available: true, noticeAccepted: true, certificate: true }),
    elster_filings: () => filings,
    elster_send_trade_tax: (args) => {
      const answer = send(args as { year: number; pin: string | null });
      filings = [{ eventId: "f1", kind: "trade-tax", period: "2025", sentAt: "2026-03-01T10:00:00", transferTicket: "tt-42" }];
      return answer;
    },
  });
  setTransport(transport);
  return transport;
}

const section = (onNoticesChanged = vi.fn()) =>
  render(<ShellContext.Provider value={shell()}><TradeTaxSection year={2025} onNoticesChanged={onNoticesChanged} /></ShellContext.Provider>);

describe("the trade-tax return", () => {
  it("names what stops it, offers no check then, and shows the form's lines with the missing ones as a dash", async () => {
    backend(() => figures({ stops: ["description-missing", "premises-missing"], required: false, description: "", postcode: "", city: "", beganOn: null,
      addBackCents: 0, tradeTaxCents: null }));
    section();
    const view = await screen.findByRole("region", { name: "Gewerbesteuererklärung 2025" });
    await within(view).findByText("Beschreibe im Buchhaltungsprofil, was dein Betrieb tut (Zeile 4).");
    expect(within(view).getByText(/^Es fehlt die Anschrift der Betriebsstätte/)).toBeTruthy();
    expect(within(view).getByText(/^Dein Gewerbeertrag liegt nicht über 24.500 €/)).toBeTruthy();
    const rows = within(within(view).getByRole("table", { name: "Angaben der Gewerbesteuererklärung 2025" })).getAllByRole("row").map((row) => plain(row.textContent));
    expect(rows).toEqual(["ZeileEintragWert", "4Art des Betriebs–", "31–32Betriebsstätte–", "36Gewinn aus Gewerbebetrieb40.000,00 €",
      "48Entgelte für Schulden300,00 €"]);
    expect(within(view).queryByText("Hinzurechnungen")).toBeNull();
    expect(within(view).queryByText("Gewerbesteuer mit deinem Hebesatz")).toBeNull();
    expect(within(view).queryByRole("button", { name: "Mit ELSTER prüfen" })).toBeNull();
  });

  it("shows a failed computation as an alert and stays", async () => {
    backend(() => { throw new Error("Jahr außerhalb des Bereichs"); });
    section();
    expect((await screen.findByRole("alert")).textContent).toBe("Jahr außerhalb des Bereichs");
    expect(screen.getByRole("heading", { name: "Gewerbesteuererklärung 2025 (Vorbereitung)" })).toBeTruthy();
  });

  it("sends only after the responsibility is confirmed, clears the PIN after each attempt and tells the page that notices changed", async () => {
    let refuse = true;
    const transport = backend(() => figures({ addBackCents: 7_500 }), () => {
      if (refuse) throw new Error("PIN falsch");
      return {};
    });
    const noticesChanged = vi.fn();
    section(noticesChanged);
    const view = await screen.findByRole("region", { name: "Gewerbesteuererklärung 2025" });
    expect(await within(view).findByText("Hinzurechnungen")).toBeTruthy();
    expect(within(view).getByText(/^2\.113,80/)).toBeTruthy();
    fireEvent.click(within(view).getByRole("button", { name: "Mit ELSTER prüfen" }));
    expect(await within(view).findByText("ELSTER hat die Gewerbesteuererklärung ohne Fehler geprüft.")).toBeTruthy();
    fireEvent.click(within(view).getByRole("button", { name: "An ELSTER senden" }));
    const dialog = await screen.findByRole("dialog", { name: "Gewerbesteuererklärung 2025 an ELSTER senden" });
    expect(plain(dialog.textContent)).toContain("Gewinn aus Gewerbebetrieb: 40.000,00 €");
    const pin = await within(dialog).findByLabelText("PIN") as HTMLInputElement;
    fireEvent.change(pin, { target: { value: "123456" } });
    const sendNow = within(dialog).getByRole("button", { name: "Jetzt senden" });
    expect(sendNow.hasAttribute("disabled")).toBe(true);
    fireEvent.click(within(dialog).getByLabelText("Ich habe die Angaben geprüft; für ihre Richtigkeit bin ich verantwortlich."));
    fireEvent.click(sendNow);
    expect(await within(dialog).findByText("PIN falsch")).toBeTruthy();
    expect((within(dialog).getByLabelText("PIN") as HTMLInputElement).value).toBe("");
    expect(noticesChanged).not.toHaveBeenCalled();

    refuse = false;
    fireEvent.change(within(dialog).getByLabelText("PIN"), { target: { value: "654321" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Jetzt senden" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(transport.callsOf("elster_send_trade_tax")).toEqual([{ year: 2025, pin: "123456" }, { year: 2025, pin: "654321" }]);
    expect(noticesChanged).toHaveBeenCalledTimes(1);
    expect(await within(view).findByText(/^✓ Gewerbesteuererklärung gesendet am .*, Transferticket tt-42$/)).toBeTruthy();
    expect(within(view).queryByRole("button", { name: "An ELSTER senden" })).toBeNull();
    expect(document.body.innerHTML).not.toContain("654321");
  });
});
