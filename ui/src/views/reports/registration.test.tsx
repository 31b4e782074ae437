import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Rec, WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type FakeHandler } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { RegistrationEntry } from "./Registration";
import { initialRegistration, missingSteps, splitStreet } from "./registrationModel";

function shell(invoiceProfile: Rec): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "DE", taxOffice: "9181", activity: "trade", taxModel: "small-business",
      businessDescription: "Grafikdesign" }, invoiceProfile } } as WorkspaceSnapshot,
    dataVersion: "1", today: "2026-05-10", currentYear: "2026", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(),
    reload: vi.fn(async () => true), apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(),
    setTaskCount: vi.fn(), deleteReceipt: vi.fn(), setEditing: vi.fn(),
  };
}

const invoiceProfile = { sender: { name: "Lena Maria Brandt", street: "Am Markt 3-5", postalCode: "80331", city: "München" }, iban: "DE02 1203 0000 0000 2020 51" };

afterEach(() => setTransport(new FakeTransport()));

function backend(extra: Record<string, FakeHandler> = {}) {
  const transport = new FakeTransport({
    elster_filings: () => [], elster_tax_offices: () => [{ number: "9181", name: "München" }],
    elster_setup: () => ({ available: true, noticeAccepted: true, certificate: false }),
    elster_check_registration: () => ({ findings: [] }), elster_send_registration: () => ({}), ...extra,
  });
  setTransport(transport);
  return transport;
}

describe("the tax-registration questionnaire", () => {
  it("splits the street, takes the first answers from the profiles and finds the steps that miss something", () => {
    expect(splitStreet(" Hauptstraße 12a ")).toEqual({ street: "Hauptstraße", houseNumber: "12a" });
    expect(splitStreet("Am Markt 3-5")).toEqual({ street: "Am Markt", houseNumber: "3-5" });
    expect(splitStreet("Marktplatz")).toEqual({ street: "Marktplatz", houseNumber: "" });
    const answers = initialRegistration(invoiceProfile, { taxOffice: "9181", activity: "trade", taxModel: "small-business", businessDescription: "Grafikdesign" });
    expect(answers).toMatchObject({ office: "9181", activity: "trade", description: "Grafikdesign", smallBusiness: true,
      person: { firstName: "Lena", lastName: "Maria Brandt" }, address: { street: "Am Markt", houseNumber: "3-5", postcode: "80331", city: "München" } });
    expect([...missingSteps(answers)]).toEqual(["person", "business"]);
    const complete = { ...answers, startDate: "2026-06-01", person: { ...answers.person, birthDate: "1990-01-01", idNumber: "86095742719" } };
    expect([...missingSteps(complete)]).toEqual([]);
    expect([...missingSteps({ ...complete, maritalStatus: "002", maritalSince: "" })]).toEqual(["family"]);
    expect([...missingSteps({ ...complete, iban: "DE02 1203" })]).toEqual(["money"]);
  });

  it("is offered only while the invoice profile has neither a tax number nor a VAT ID", () => {
    backend();
    const { unmount } = render(<ShellContext.Provider value={shell({ ...invoiceProfile, taxNumber: " 181/815/08155 " })}><RegistrationEntry /></ShellContext.Provider>);
    expect(screen.queryByRole("region", { name: "Steuernummer beantragen" })).toBeNull();
    unmount();
    render(<ShellContext.Provider value={shell({ ...invoiceProfile, taxNumber: "  ", vatId: "" })}><RegistrationEntry /></ShellContext.Provider>);
    expect(screen.getByRole("region", { name: "Steuernummer beantragen" })).toBeTruthy();
  });

  it("sends only after a passing check of the current answers, with the confirmation ticked", async () => {
    const transport = backend();
    render(<ShellContext.Provider value={shell(invoiceProfile)}><RegistrationEntry /></ShellContext.Provider>);
    fireEvent.click(screen.getByRole("button", { name: "Fragebogen ausfüllen" }));
    const dialog = await screen.findByRole("dialog", { name: "Steuernummer beantragen" });
    const nav = within(dialog).getByRole("navigation");
    fireEvent.click(within(nav).getByRole("button", { name: /Prüfen und senden/ }));
    const send = within(dialog).getByRole("button", { name: "Senden" });
    expect(send.hasAttribute("disabled")).toBe(true);
    fireEvent.click(within(dialog).getByRole("button", { name: "Bei ELSTER prüfen" }));
    expect(await within(dialog).findByText("ELSTER hat den Fragebogen ohne Fehler geprüft.")).toBeTruthy();
    expect(send.hasAttribute("disabled")).toBe(false);
    fireEvent.click(send);
    const sending = await screen.findByRole("dialog", { name: "Fragebogen zur steuerlichen Erfassung senden" });
    expect(sending.textContent).toContain("Fragebogen für Lena Maria Brandt an das Finanzamt München");
    fireEvent.click(within(sending).getByRole("checkbox", { name: "Meine Angaben sind vollständig und richtig." }));
    fireEvent.click(within(sending).getByRole("button", { name: "Jetzt senden" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const sent = transport.calls.find((call) => call.command === "elster_send_registration")!.args as { registration: Rec; pin: string | null };
    expect(sent.pin).toBeNull();
    expect(sent.registration).toMatchObject({ office: "9181", iban: "DE02 1203 0000 0000 2020 51", activity: "trade" });
  });
});
