import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rec, WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type FakeHandler } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ModulesContext, ShellContext, type ShellValue } from "../../shell/context";
import { YearInputsDialog } from "./YearInputsDialog";
import { flatRatesOf, savedInputs, spanSize } from "./yearInputsModel";

function shell(profile: Rec): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: profile } } as WorkspaceSnapshot, dataVersion: "1", today: "2026-05-10",
    currentYear: "2026", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true), apply: vi.fn(async () => {}),
    notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const year2026 = { key: "2026", from: "2026-01-01", to: "2026-12-31", name: "2026", label: "2026" };
const short = { key: "2026-R", from: "2026-06-01", to: "2026-12-31", name: "Rumpfwirtschaftsjahr 2026", label: "Jun–Dez 2026" };

afterEach(() => setTransport(new FakeTransport()));

function backend(extra: Record<string, FakeHandler> = {}) {
  const transport = new FakeTransport({
    update_settings: () => ({ settings: {} }),
    bank_private_totals: () => ({ withdrawalsCents: 120000, depositsCents: 0, accounts: ["Girokonto"], until: "2026-11-30", open: 2 }),
    ...extra,
  });
  setTransport(transport);
  return transport;
}

const open = (profile: Rec, span = year2026, onClose = vi.fn()) => {
  render(<ModulesContext.Provider value={{ banking: true, qonto: false, paypal: false, incomeTax: true }}>
    <ShellContext.Provider value={shell(profile)}><YearInputsDialog span={span} onClose={onClose} /></ShellContext.Provider>
  </ModulesContext.Provider>);
  return screen.findByRole("dialog", { name: /^Jahresangaben / });
};

const savedYears = (transport: FakeTransport) =>
  (transport.calls.find((call) => call.command === "update_settings")!.args as { settings: { accountingProfile: Rec } }).settings.accountingProfile.years;

describe("the year inputs", () => {
  it("counts the months and days of a span and knows no flat rates past the table", () => {
    expect(spanSize(short)).toEqual({ months: 7, days: 214 });
    expect(spanSize(year2026)).toEqual({ months: 12, days: 365 });
    expect(flatRatesOf("2026-R")?.commute).toEqual([38, 38]);
    expect(flatRatesOf("2028")).toBeNull();
  });

  it("keeps only the fields shown and asked, trims the premises and removes an empty year", () => {
    expect(savedInputs({ homeOfficeDays: 40, officeMonths: 7, commuteDays: 0 }, "months", 7, true)).toEqual({ officeMonths: 7 });
    expect(savedInputs({ homeOfficeDays: 40, officeMonths: 3 }, "days", 12, true)).toEqual({ homeOfficeDays: 40 });
    expect(savedInputs({ tradeTax: { severalMunicipalities: false, outOfScope: false, premisesCity: "  " } }, "none", 12, true)).toBeNull();
    expect(savedInputs({ tradeTax: { premisesCity: " Köln ", premisesPostcode: "" } }, "none", 12, true)).toEqual({ tradeTax: { premisesCity: "Köln" } });
    const car = { listPrice: 40000, listPricePercent: 100 as const, fromMonth: 1, toMonth: 12, inputVat: true, logbook: false, privatePercent: 20, commutePercent: 10 };
    expect(savedInputs({ companyCar: car }, "none", 12, true)).toEqual({ companyCar: { ...car, privatePercent: undefined, commutePercent: undefined } });
  });

  it("limits the study months of a short year to its months and hides the days field once all are entered", async () => {
    backend();
    const dialog = await open({ country: "DE", years: { "2026-R": { officeMonths: 2, homeOfficeDays: 10 } } }, short);
    expect(within(dialog).getByText("Im Rumpfwirtschaftsjahr zählen nur seine Monate.")).toBeTruthy();
    const months = within(dialog).getByLabelText("Monate mit dem Arbeitszimmer als Mittelpunkt") as HTMLInputElement;
    expect(within(dialog).getByLabelText("Tage im Homeoffice in den übrigen Monaten")).toBeTruthy();
    fireEvent.change(months, { target: { value: "8" } });
    expect(months.getAttribute("aria-invalid")).toBe("true");
    fireEvent.change(months, { target: { value: "7" } });
    await waitFor(() => expect(within(dialog).queryByLabelText("Tage im Homeoffice in den übrigen Monaten")).toBeNull());
  });

  it("makes the distance required once commute days are entered and does not save without it", async () => {
    const transport = backend();
    const dialog = await open({ country: "DE" });
    fireEvent.change(within(dialog).getByLabelText("Fahrten zur ersten Betriebsstätte (Tage)"), { target: { value: "100" } });
    const distance = within(dialog).getByLabelText(/^Einfache Entfernung in km/) as HTMLInputElement;
    await waitFor(() => expect(distance.required).toBe(true));
    expect(distance.getAttribute("aria-invalid")).toBe("true");
    fireEvent.click(within(dialog).getByRole("button", { name: "Speichern" }));
    expect(transport.calls.some((call) => call.command === "update_settings")).toBe(false);
  });

  it("offers only the car for a year past the flat-rate table and saves a new car with the span's months", async () => {
    const transport = backend();
    const close = vi.fn();
    const span = { key: "2028", from: "2028-01-01", to: "2028-12-31", name: "2028", label: "2028" };
    const dialog = await open({ country: "DE", years: { 2027: { homeOfficeDays: 5 } } }, span, close);
    expect(within(dialog).getByText("Für dieses Jahr kennt das Programm die Pauschalen noch nicht.")).toBeTruthy();
    expect(within(dialog).queryByLabelText(/Reisetage/)).toBeNull();
    fireEvent.change(within(dialog).getByLabelText("Firmenwagen im Betriebsvermögen"), { target: { value: "list" } });
    fireEvent.change(within(dialog).getByLabelText("Bruttolistenpreis (volle Euro)"), { target: { value: "40000" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Speichern" }));
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect(savedYears(transport)).toEqual({ 2027: { homeOfficeDays: 5 },
      2028: { companyCar: { listPrice: 40000, listPricePercent: 100, fromMonth: 1, toMonth: 12, inputVat: true, logbook: false } } });
  });

  it("takes the bank's private totals into the withdrawals, removes an emptied year and stays open when saving fails", async () => {
    let fail = true;
    const transport = backend({ update_settings: () => { if (fail) throw new Error("Profil gesperrt"); return { settings: {} }; } });
    const close = vi.fn();
    const dialog = await open({ country: "DE", years: { 2026: { shortTripDays: 3 } } }, year2026, close);
    expect(await within(dialog).findByText(/Auf Girokonto sind bis 30.11.2026 Privatentnahmen von 1.200,00/)).toBeTruthy();
    expect(within(dialog).getByText(/2 Kontobewegungen sind noch nicht zugeordnet/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Beträge vom Konto übernehmen" }));
    expect((within(dialog).getByLabelText("Weitere Entnahmen") as HTMLInputElement).value).toBe("1200,00");
    fireEvent.click(within(dialog).getByRole("button", { name: "Speichern" }));
    expect(await within(dialog).findByText("Profil gesperrt")).toBeTruthy();
    expect(close).not.toHaveBeenCalled();
    expect(transport.calls.find((call) => call.command === "bank_private_totals")!.args).toEqual({ from: "2026-01-01", to: "2026-12-31" });
    fail = false;
    fireEvent.change(within(dialog).getByLabelText("Weitere Entnahmen"), { target: { value: "" } });
    fireEvent.blur(within(dialog).getByLabelText("Weitere Entnahmen"));
    fireEvent.change(within(dialog).getByLabelText(/^Reisetage über 8 Stunden/), { target: { value: "" } });
    fireEvent.blur(within(dialog).getByLabelText(/^Reisetage über 8 Stunden/));
    fireEvent.click(within(dialog).getByRole("button", { name: "Speichern" }));
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect((transport.calls.filter((call) => call.command === "update_settings").at(-1)!.args as { settings: { accountingProfile: Rec } })
      .settings.accountingProfile.years).toEqual({});
  });
});
