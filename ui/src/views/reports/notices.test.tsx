import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type FakeHandler } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { TaxCalendar } from "./TaxCalendar";

function shell(): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "DE" } } } as WorkspaceSnapshot, dataVersion: "1", today: "2026-05-10",
    currentYear: "2026", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(),
    notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const recorded = { eventId: "e1", assessment: { tax: "income", year: 2026, dated: "2026-04-02", assessedCents: 500000, balanceCents: -20000 } };

function backend(extra: Record<string, FakeHandler> = {}) {
  const transport = new FakeTransport({
    tax_calendar: () => [], tax_assessments: () => [recorded], pending_notices: () => [], record_assessment: () => ({}),
    elster_setup: () => ({ available: true, noticeAccepted: true, certificate: true }), ...extra,
  });
  setTransport(transport);
  return transport;
}

afterEach(() => setTransport(new FakeTransport()));

/** Opens an empty notice dialog and enters the notice's date. */
async function newNotice() {
  const transport = backend();
  calendar();
  fireEvent.click(await screen.findByRole("button", { name: "Bescheid erfassen" }));
  const dialog = await screen.findByRole("dialog", { name: "Bescheid erfassen" });
  fireEvent.change(within(dialog).getByLabelText("Datum des Bescheids"), { target: { value: "2026-05-02" } });
  return { transport, dialog, save: within(dialog).getByRole("button", { name: "Bescheid speichern" }) };
}

/** The calendar as the page holds it: told of changed notices, it asks again. */
function PageCalendar() {
  const [version, setVersion] = useState(0);
  return <TaxCalendar year={2026} vatBalances={new Map()} onOpenTab={vi.fn()} reloadKey={version} onNoticesChanged={() => setVersion((count) => count + 1)} />;
}

const calendar = () => render(<ShellContext.Provider value={shell()}><PageCalendar /></ShellContext.Provider>);

describe("recording tax notices", () => {
  it("records a VAT notice with a negative amount, sending no balance of 0, and refuses a negative income-tax amount", async () => {
    const { transport, dialog, save } = await newNotice();
    fireEvent.change(within(dialog).getByLabelText("Festgesetzte Steuer"), { target: { value: "-50" } });
    expect(save.hasAttribute("disabled")).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Steuer"), { target: { value: "vat" } });
    fireEvent.change(within(dialog).getByLabelText("Festgesetzte Steuer"), { target: { value: "-50,00" } });
    await waitFor(() => expect(save.hasAttribute("disabled")).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(transport.calls.find((call) => call.command === "record_assessment")!.args).toEqual({
      assessment: { tax: "vat", year: 2026, dated: "2026-05-02", assessedCents: -5000 }, replaces: null,
    });
  });

  it("needs a due date for a back payment but not for a refund, and sends the prepayments of an income-tax notice", async () => {
    const { transport, dialog, save } = await newNotice();
    fireEvent.change(within(dialog).getByLabelText("Festgesetzte Steuer"), { target: { value: "1000" } });
    fireEvent.change(within(dialog).getByLabelText("Nachzahlung (positiv) oder Erstattung (negativ)"), { target: { value: "200" } });
    expect(save.hasAttribute("disabled")).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Fällig am"), { target: { value: "2026-06-05" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Vorauszahlung hinzufügen" }));
    expect(save.hasAttribute("disabled")).toBe(true);
    const dues = within(dialog).getAllByLabelText("Fällig am");
    fireEvent.change(dues[1]!, { target: { value: "2026-09-10" } });
    fireEvent.change(within(dialog).getByLabelText("Betrag"), { target: { value: "300" } });
    await waitFor(() => expect(save.hasAttribute("disabled")).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(transport.calls.some((call) => call.command === "record_assessment")).toBe(true));
    expect(transport.calls.find((call) => call.command === "record_assessment")!.args).toEqual({
      assessment: { tax: "income", year: 2026, dated: "2026-05-02", assessedCents: 100000, balanceCents: 20000, balanceDue: "2026-06-05",
        prepayments: [{ due: "2026-09-10", cents: 30000 }] }, replaces: null,
    });
  });

  it("edits and deletes a recorded notice by replacing its event, and keeps the dialog open with a failure", async () => {
    let fail = true;
    const transport = backend({ record_assessment: () => { if (fail) throw new Error("Platte voll"); return {}; } });
    calendar();
    fireEvent.click(await screen.findByRole("button", { name: "Einkommensteuer 2026 bearbeiten" }));
    const dialog = await screen.findByRole("dialog", { name: "Bescheid bearbeiten" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Bescheid speichern" }));
    expect(await within(dialog).findByText("Platte voll")).toBeTruthy();
    fail = false;
    fireEvent.click(within(dialog).getByRole("button", { name: "Bescheid löschen" }));
    const confirm = await screen.findByRole("alertdialog", { name: "Bescheid löschen?" });
    fireEvent.click(within(confirm).getByRole("button", { name: "Bescheid löschen" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Bescheid bearbeiten" })).toBeNull());
    expect(transport.calls.filter((call) => call.command === "record_assessment").map((call) => call.args)).toEqual([
      { assessment: { tax: "income", year: 2026, dated: "2026-04-02", assessedCents: 500000, balanceCents: -20000 }, replaces: "e1" },
      { assessment: null, replaces: "e1" },
    ]);
  });

  it("fetches notices through ELSTER with the PIN and records a fetched one pre-filled, which then leaves the list", async () => {
    const transport = backend({ elster_fetch_notices: () => [{ tax: "trade", year: 2025, dated: "2026-03-01", document: "gewst.pdf" }] });
    calendar();
    fireEvent.click(await screen.findByRole("button", { name: "Bescheide abrufen" }));
    const fetch = await screen.findByRole("dialog", { name: "Bescheide bei ELSTER abrufen" });
    fireEvent.change(await within(fetch).findByLabelText("PIN"), { target: { value: "1234" } });
    fireEvent.click(within(fetch).getByRole("button", { name: "Jetzt abrufen" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(transport.calls.find((call) => call.command === "elster_fetch_notices")!.args).toEqual({ pin: "1234" });
    expect(screen.getByText("Gewerbesteuer 2025")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Erfassen" }));
    const dialog = await screen.findByRole("dialog", { name: "Bescheid erfassen" });
    expect((within(dialog).getByLabelText("Steuer") as HTMLSelectElement).value).toBe("trade");
    expect((within(dialog).getByLabelText("Datum des Bescheids") as HTMLInputElement).value).toBe("2026-03-01");
    expect(within(dialog).getByText(/erscheint im Kalender seines Jahres/)).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("Festgesetzte Steuer"), { target: { value: "80" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Bescheid speichern" }));
    await waitFor(() => expect(screen.queryByText("Gewerbesteuer 2025")).toBeNull());
    expect(transport.calls.find((call) => call.command === "record_assessment")!.args).toEqual({
      assessment: { tax: "trade", year: 2025, dated: "2026-03-01", assessedCents: 8000, document: "gewst.pdf" }, replaces: null,
    });
  });
});
