import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceSnapshot } from "../../client/commands";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type FakeHandler } from "../../client/transport";
import { BusyCounter } from "../../components/Dialog";
import { ShellContext, type ShellValue } from "../../shell/context";
import { IncomeTaxSection } from "./IncomeTaxSection";
import { emptyInputs, type IncomeTaxInputs } from "./incomeTaxModel";

function shell(): ShellValue {
  return {
    snapshot: { settings: { storageRoot: "/w", accountingProfile: { country: "DE", activity: "freelance" } } } as WorkspaceSnapshot, dataVersion: "1",
    today: "2027-03-10", currentYear: "2027", view: "reports", section: null, navigate: vi.fn(), takeSnapshot: vi.fn(), reload: vi.fn(async () => true),
    apply: vi.fn(), notify: vi.fn(), busy: new BusyCounter(), openReceipt: vi.fn(), markVaultSynced: vi.fn(), setTaskCount: vi.fn(), deleteReceipt: vi.fn(),
    setEditing: vi.fn(),
  };
}

const plain = (text: string | null) => (text ?? "").replace(/[\u00a0\u202f]/g, " ");

const estimate = {
  lines: [{ code: "business", cents: 4000000 }, { code: "taxableIncome", cents: 3800000 }, { code: "incomeTax", cents: 700000 },
    { code: "prepayments", cents: 800000 }, { code: "balance", cents: -100000 }],
  balanceCents: -100000, incomeTaxCents: 700000,
};

function filled(): IncomeTaxInputs {
  const inputs = emptyInputs();
  inputs.personA = { ...inputs.personA, firstName: "Ada", lastName: "Lange", idNumber: "12345678901", birthDate: "1980-01-01" };
  return { ...inputs, street: "Weg", houseNumber: "3", postcode: "12345", city: "Ort", iban: "DE00" };
}

function preview(stops: string[] = [], missing: string[] = []) {
  return { estimate, stops, missing, tips: [{ code: "employeeAllowance", amounts: [123000], source: "§ 9a EStG" }], idProblems: [], documents: [],
    partnerRequested: false, businessTaxNumber: "21/815/08150" };
}

function backend(returned: Record<string, unknown>, extra: Record<string, FakeHandler> = {}) {
  const transport = new FakeTransport({
    income_tax_return: () => returned,
    income_tax_preview: () => preview(),
    income_tax_previous: () => null,
    elster_filings: () => [],
    elster_setup: () => ({ available: true, noticeAccepted: true, certificate: true }),
    save_income_tax_inputs: (args) => ({ ...returned, inputs: (args as { inputs: IncomeTaxInputs }).inputs, proposed: false, stops: [] }),
    elster_check_income_tax: () => ({ findings: [] }),
    ...extra,
  });
  setTransport(transport);
  return transport;
}

const own = (overrides: Record<string, unknown> = {}) => ({
  year: 2026, inputs: filled(), proposed: false, stops: [], missing: [], estimate, notice: null, tips: [], childBenefitCents: 310800, ...overrides,
});

beforeEach(() => vi.useRealTimers());
afterEach(() => setTransport(new FakeTransport()));

const open = async () => {
  render(<ShellContext.Provider value={shell()}><IncomeTaxSection year={2026} /></ShellContext.Provider>);
  return screen.findByRole("region", { name: "Einkommensteuer 2026" });
};

describe("the income-tax section", () => {
  it("shows the estimate with the refund as the total, the notice beside it and the tips", async () => {
    backend(own({ notice: { assessedCents: 650000 }, tips: [{ code: "employeeAllowance", amounts: [123000], source: "§ 9a EStG" }] }));
    const section = await open();
    await waitFor(() => expect(within(section).queryAllByRole("row")).toHaveLength(5));
    expect(within(section).getAllByRole("row").map((row) => plain(row.textContent))).toEqual([
      "Gewinn aus dem Betrieb40.000,00 €", "Zu versteuerndes Einkommen38.000,00 €", "Einkommensteuer7.000,00 €", "Vorauszahlungen8.000,00 €",
      "Geschätzte Erstattung1.000,00 €",
    ]);
    expect(within(section).getByText(/Eine Erstattung überweist das Finanzamt erst nach dem Bescheid/)).toBeTruthy();
    expect(plain(section.textContent)).toContain("Unterschied: -500,00 €");
    expect(plain(section.textContent)).toContain("Der Arbeitnehmer-Pauschbetrag von 1.230,00 € gilt ohne Nachweis. (§ 9a EStG)");
    expect(within(section).getByRole("button", { name: "Angaben bearbeiten" })).toBeTruthy();
  });

  it("starts with a note and the begin button without own inputs, and lists the stops of own ones", async () => {
    backend(own({ inputs: null, proposed: true, estimate: null }));
    let section = await open();
    expect(await within(section).findByText(/Trage deine privaten Angaben ein/)).toBeTruthy();
    expect(within(section).getByRole("button", { name: "Angaben eintragen" })).toBeTruthy();
    expect(within(section).queryByRole("button", { name: "Mit ELSTER prüfen" })).toBeNull();
    document.body.innerHTML = "";
    backend(own({ stops: ["incomplete"], missing: ["iban"] }));
    section = await open();
    expect(await within(section).findByText("Für die Erklärung 2026 fehlt noch: IBAN für die Erstattung")).toBeTruthy();
    expect(within(section).queryByRole("button", { name: "Mit ELSTER prüfen" })).toBeNull();
  });

  it("checks and sends a ready return with the confirmation ticked, clearing the PIN after every attempt", async () => {
    let refuse = true;
    const transport = backend(own(), {
      elster_send_income_tax: () => { if (refuse) throw new Error("PIN falsch"); return {}; },
    });
    const section = await open();
    fireEvent.click(await within(section).findByRole("button", { name: "Mit ELSTER prüfen" }));
    fireEvent.click(await within(section).findByRole("button", { name: "An ELSTER senden" }));
    const dialog = await screen.findByRole("dialog", { name: "Einkommensteuererklärung 2026 senden" });
    expect(plain(dialog.textContent)).toContain("Geschätzte Erstattung: 1.000,00 €");
    const pin = await within(dialog).findByLabelText("PIN") as HTMLInputElement;
    fireEvent.change(pin, { target: { value: "123456" } });
    expect(within(dialog).getByRole("button", { name: "Jetzt senden" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /für ihre Richtigkeit bin ich verantwortlich/ }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Jetzt senden" }));
    expect(await within(dialog).findByText("PIN falsch")).toBeTruthy();
    expect((within(dialog).getByLabelText("PIN") as HTMLInputElement).value).toBe("");
    refuse = false;
    fireEvent.change(within(dialog).getByLabelText("PIN"), { target: { value: "654321" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Jetzt senden" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(transport.calls.filter((call) => call.command === "elster_send_income_tax").map((call) => call.args))
      .toEqual([{ year: 2026, pin: "123456" }, { year: 2026, pin: "654321" }]);
    expect(document.body.innerHTML).not.toContain("654321");
  });
});

async function openWizard(returned: Record<string, unknown>, extra: Record<string, FakeHandler> = {}) {
  const transport = backend(returned, extra);
  const section = await open();
  fireEvent.click(await within(section).findByRole("button", { name: /Angaben (bearbeiten|eintragen)/ }));
  const wizard = await screen.findByRole("dialog", { name: "Private Angaben 2026" });
  return { transport, wizard };
}

const goTo = (wizard: HTMLElement, step: string) => {
  fireEvent.click(within(within(wizard).getByRole("navigation")).getByRole("button", { name: new RegExp(step) }));
};

describe("the income-tax wizard", () => {
  it("shows the live estimate beside the steps, marks steps with missing fields and asks the preview with the inputs", async () => {
    const { transport, wizard } = await openWizard(own(), { income_tax_preview: () => preview(["incomplete"], ["iban", "commute"]) });
    await waitFor(() => expect(plain(within(wizard).getByRole("complementary").textContent)).toContain("Geschätzte Erstattung 1.000,00 €"));
    expect(within(wizard).getByRole("complementary").textContent).toContain("Es fehlen noch 2 Angaben.");
    const marks = within(within(wizard).getByRole("navigation")).getAllByRole("button").map((button) => plain(button.textContent));
    expect(marks[2]).toBe("! Adresse und Konto");
    expect(marks[3]).toBe("! Arbeitslohn");
    expect(marks[1]).toBe("2 Persönliche Angaben");
    const asked = transport.calls.find((call) => call.command === "income_tax_preview")!.args as { year: number; inputs: IncomeTaxInputs };
    expect(asked.year).toBe(2026);
    expect(asked.inputs.personA.firstName).toBe("Ada");
    goTo(wizard, "Prüfen und speichern");
    fireEvent.click(within(wizard).getAllByRole("button", { name: "Ergänzen" })[0]!);
    expect(within(wizard).getByRole("heading", { name: "Adresse und Konto" })).toBeTruthy();
  });

  it("stores an identification number without blanks and keeps fetching off for ten digits", async () => {
    const { transport, wizard } = await openWizard(own({ inputs: emptyInputs() }));
    const field = within(wizard).getByLabelText("Steuer-Identifikationsnummer");
    const fetch = within(wizard).getByRole("button", { name: "Meine Daten abrufen" });
    fireEvent.change(field, { target: { value: "12 345 678 90" } });
    expect((field as HTMLInputElement).value).toBe("1234567890");
    expect(fetch.hasAttribute("disabled")).toBe(true);
    fireEvent.change(field, { target: { value: "12 345 678 901" } });
    await waitFor(() => expect(within(wizard).getByRole("button", { name: "Meine Daten abrufen" }).hasAttribute("disabled")).toBe(false));
    await waitFor(() => expect((transport.calls.filter((call) => call.command === "income_tax_preview").at(-1)!.args as { inputs: IncomeTaxInputs })
      .inputs.personA.idNumber).toBe("12345678901"));
  });

  it("adds a child with the reply's child benefit and removes the second person when joint assessment is unticked", async () => {
    const { wizard } = await openWizard(own());
    fireEvent.click(within(wizard).getByRole("checkbox", { name: "Zusammenveranlagung mit Ehe- oder Lebenspartner" }));
    expect(within(wizard).getByLabelText("Verheiratet oder verpartnert seit")).toBeTruthy();
    fireEvent.click(within(wizard).getByRole("checkbox", { name: "Zusammenveranlagung mit Ehe- oder Lebenspartner" }));
    expect(within(wizard).queryByLabelText("Verheiratet oder verpartnert seit")).toBeNull();
    goTo(wizard, "Kinder");
    fireEvent.click(within(wizard).getByRole("button", { name: "Kind hinzufügen" }));
    expect((within(wizard).getByLabelText("Kindergeld im Jahr") as HTMLInputElement).value).toBe("3108,00");
  });

  it("turns the primary action into sending only after a passing check and back when a field changes", async () => {
    const { transport, wizard } = await openWizard(own());
    goTo(wizard, "Prüfen und speichern");
    expect(within(wizard).getByRole("button", { name: "Entwurf speichern" })).toBeTruthy();
    fireEvent.click(within(wizard).getByRole("button", { name: "Speichern und prüfen" }));
    expect(await within(wizard).findByRole("button", { name: "An ELSTER senden" })).toBeTruthy();
    expect(transport.calls.filter((call) => call.command === "save_income_tax_inputs")).toHaveLength(1);
    expect(transport.calls.filter((call) => call.command === "elster_check_income_tax")).toHaveLength(1);
    fireEvent.click(within(wizard).getByRole("checkbox", { name: /Einkünfte, die das Programm nicht abbildet/ }));
    expect(within(wizard).queryByRole("button", { name: "An ELSTER senden" })).toBeNull();
    expect(within(wizard).getByRole("button", { name: "Speichern und prüfen" })).toBeTruthy();
  });

  it("offers only saving for a year whose rules the program does not carry, and keeps the wizard open with the failure", async () => {
    const { wizard } = await openWizard(own(), {
      income_tax_preview: () => ({ ...preview(["year"]), estimate: null }),
      save_income_tax_inputs: () => { throw new Error("Platte voll"); },
    });
    goTo(wizard, "Prüfen und speichern");
    await waitFor(() => expect(within(wizard).queryByRole("button", { name: "Speichern und prüfen" })).toBeNull());
    expect(within(wizard).queryByRole("button", { name: "Entwurf speichern" })).toBeNull();
    await act(async () => { fireEvent.click(within(wizard).getByRole("button", { name: "Speichern" })); });
    expect(await within(wizard).findByText("Platte voll")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Private Angaben 2026" })).toBeTruthy();
  });
});
