import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../../App";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type CommandArgs } from "../../client/transport";
import type { WorkspaceChoice, WorkspaceSnapshot } from "../../client/commands";
import { demoTransport } from "../../start/demo";
import { resetOnboardingForTests } from "./Onboarding";
import { defaultPlace } from "./WorkspaceChoiceStep";
import { chooseTaxModel, defaultInvoiceProfile, emailValid, setupPatch, type SetupDrafts } from "./setupModel";
import { FIRST_START_KEY, SETUP_DISMISSED_PREFIX, isFreshWorkspace, readOnboarding } from "./firstStart";

const ROOT = "/home/neu/Dokumente/Moraven";

function freshSnapshot(): WorkspaceSnapshot {
  return { settings: { storageRoot: ROOT, defaultCurrency: "EUR", invoiceProfile: null, accountingProfile: { taxModel: "standard" } } };
}

/** A backend that first asks for the workspace, then stores what the set-up sends. */
function firstStartBackend(choice: WorkspaceChoice, options: { failCreate?: string } = {}) {
  const fake = demoTransport();
  let pending: WorkspaceChoice | null = choice;
  let snapshot = freshSnapshot();
  fake.on("workspace_choice", () => pending);
  fake.on("create_first_workspace", () => {
    if (options.failCreate) throw options.failCreate;
    pending = null;
    return null;
  });
  fake.on("bootstrap", () => snapshot);
  fake.on("update_settings", (args) => {
    const patch = (args as CommandArgs).settings as Record<string, unknown>;
    snapshot = {
      ...snapshot,
      settings: {
        ...snapshot.settings,
        ...(patch.invoiceProfile ? { invoiceProfile: patch.invoiceProfile as WorkspaceSnapshot["settings"]["invoiceProfile"] } : {}),
        ...(patch.accountingProfile ? { accountingProfile: patch.accountingProfile as Record<string, unknown> } : {}),
        ...(patch.defaultCurrency ? { defaultCurrency: patch.defaultCurrency as string } : {}),
      },
    };
    return snapshot;
  });
  return fake;
}

const NEW_CHOICE: WorkspaceChoice = {
  existing: false, chooseFolder: false, cloudSynced: false, local: "/home/neu/.local/share/Moraven", documents: ROOT,
};

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetOnboardingForTests();
});
afterEach(() => setTransport(new FakeTransport()));

describe("the workspace choice", () => {
  it.each([
    [{ existing: true, openedHere: true }, "documents"],
    [{ existing: true, openedHere: false }, "local"],
    [{ existing: true }, "local"],
    [{ existing: false }, "local"],
  ])("preselects the right card for %j", (facts, place) => {
    expect(defaultPlace({ ...NEW_CHOICE, ...facts })).toBe(place);
  });

  it("creates the chosen workspace and moves on to the set-up, which Escape does not close", async () => {
    const fake = firstStartBackend(NEW_CHOICE);
    setTransport(fake);
    render(<App />);
    expect(await screen.findByRole("heading", { name: "Wo sollen deine Daten liegen?" })).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.getByRole("heading", { name: "Wo sollen deine Daten liegen?" })).toBeTruthy();
    fireEvent.click(screen.getByLabelText(/Im Dokumente-Ordner/));
    fireEvent.click(screen.getByRole("button", { name: "Arbeitsbereich anlegen" }));
    expect(await screen.findByRole("heading", { name: "Schön, dass du da bist" })).toBeTruthy();
    expect(fake.calls.find((c) => c.command === "create_first_workspace")?.args).toEqual({ local: false, folder: null });
    expect(JSON.parse(sessionStorage.getItem(FIRST_START_KEY)!)).toEqual(["workspace"]);
    expect(readOnboarding(ROOT)).toEqual({ nextSteps: "open", firstReceipts: "open" });
  });

  it("offers opening an existing workspace last opened here", async () => {
    setTransport(firstStartBackend({ ...NEW_CHOICE, existing: true, openedHere: true }));
    render(<App />);
    expect(await screen.findByRole("button", { name: "Arbeitsbereich öffnen" })).toBeTruthy();
    expect(screen.getByText(/zuletzt auf diesem Computer geöffnet/)).toBeTruthy();
  });

  it("shows the backend's text when the workspace cannot be created and stays", async () => {
    setTransport(firstStartBackend(NEW_CHOICE, { failCreate: "Der Ordner ist schreibgeschützt." }));
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Arbeitsbereich anlegen" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Der Ordner ist schreibgeschützt.");
    expect(screen.getByRole("heading", { name: "Wo sollen deine Daten liegen?" })).toBeTruthy();
  });

  it("asks for a folder where the build must pick one, and a cancelled picker sends nothing", async () => {
    const fake = firstStartBackend({ ...NEW_CHOICE, chooseFolder: true });
    let answer: string | null = null;
    fake.on("plugin:dialog|open", () => answer);
    setTransport(fake);
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Ordner wählen …" }));
    await waitFor(() => expect(fake.calls.some((c) => c.command === "plugin:dialog|open")).toBe(true));
    expect(((fake.calls.find((c) => c.command === "plugin:dialog|open")!.args as CommandArgs).options as Record<string, unknown>)
      .defaultPath).toBe("/home/neu/Dokumente");
    expect(fake.calls.some((c) => c.command === "create_first_workspace")).toBe(false);
    answer = "/home/neu/Eigene";
    fireEvent.click(screen.getByRole("button", { name: "Ordner wählen …" }));
    await waitFor(() => expect(fake.calls.find((c) => c.command === "create_first_workspace")?.args)
      .toEqual({ local: false, folder: "/home/neu/Eigene" }));
  });
});

describe("the set-up wizard", () => {
  async function toCompany() {
    const fake = firstStartBackend(NEW_CHOICE);
    setTransport(fake);
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Arbeitsbereich anlegen" }));
    fireEvent.click(await screen.findByRole("button", { name: "Weiter" }));
    await screen.findByRole("heading", { name: "Wer stellt die Rechnungen aus?" });
    return fake;
  }

  it("needs the full address before it saves the company", async () => {
    const fake = await toCompany();
    fireEvent.click(screen.getByRole("button", { name: "Weiter zu Steuern" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Bitte Unternehmensname und vollständige Anschrift eintragen.");
    expect(fake.calls.some((c) => c.command === "update_settings")).toBe(false);
  });

  it("saves each step, and the stored profile carries the sender", async () => {
    const fake = await toCompany();
    fireEvent.change(screen.getByLabelText("Unternehmensname"), { target: { value: "Lena Brandt Design" } });
    fireEvent.change(screen.getByLabelText("Straße und Hausnummer"), { target: { value: "Karl-Heine-Str. 5" } });
    fireEvent.change(screen.getByLabelText("PLZ"), { target: { value: "04229" } });
    fireEvent.change(screen.getByLabelText("Ort"), { target: { value: "Leipzig" } });
    fireEvent.click(screen.getByRole("button", { name: "Weiter zu Steuern" }));
    await screen.findByRole("heading", { name: "Wie wirst du besteuert?" });
    const saved = fake.calls.filter((c) => c.command === "update_settings");
    expect(saved).toHaveLength(1);
    const patch = (saved[0]!.args as CommandArgs).settings as Record<string, unknown>;
    expect(patch.storageRoot).toBe(ROOT);
    expect((patch.invoiceProfile as { sender: Record<string, string> }).sender).toMatchObject({ name: "Lena Brandt Design", city: "Leipzig" });
    expect(patch.invoiceProfileBase).toBeUndefined();
    // the wizard stays open although an invoice profile now exists
    fireEvent.click(screen.getByLabelText(/Kleinunternehmer/));
    fireEvent.click(screen.getByRole("button", { name: "Weiter zu Rechnungen" }));
    await screen.findByRole("heading", { name: "Was steht auf deinen Rechnungen?" });
    fireEvent.change(screen.getByLabelText("E-Mail-Adresse auf Rechnungen"), { target: { value: "lena@" } });
    fireEvent.click(screen.getByRole("button", { name: "Weiter zur Steuerberatung" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Diese E-Mail-Adresse sieht nicht gültig aus.");
  });

  it("skipping is remembered for the workspace", async () => {
    await toCompany();
    fireEvent.click(screen.getByRole("button", { name: "Später einrichten" }));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "Wer stellt die Rechnungen aus?" })).toBeNull());
    expect(localStorage.getItem(SETUP_DISMISSED_PREFIX + ROOT)).toBe("dismissed");
  });
});

describe("the set-up's data", () => {
  const drafts = (): SetupDrafts => ({ profile: defaultInvoiceProfile(), accounting: { taxModel: "standard", datev: true }, currency: "EUR" });

  it("a workspace with customers but no invoice profile is not fresh", () => {
    expect(isFreshWorkspace(freshSnapshot())).toBe(true);
    expect(isFreshWorkspace({ ...freshSnapshot(), customers: [{ id: "c1" }] })).toBe(false);
  });

  it("choosing small business sets the default tax mode and rate 0; back to standard gives 19", () => {
    const small = chooseTaxModel({ ...drafts(), accounting: { taxModel: "standard", taxModelFrom: 2027 } }, "small-business");
    expect(small.accounting).toEqual({ taxModel: "small-business" });
    expect(small.profile).toMatchObject({ defaultTaxMode: "small-business", defaultVatRate: 0 });
    expect(chooseTaxModel(small, "standard").profile).toMatchObject({ defaultTaxMode: "standard", defaultVatRate: 19 });
  });

  it("outside the tax-advice step only the taxation fields of the accounting draft are sent", () => {
    const base = drafts();
    const edited = { ...base, accounting: { taxModel: "small-business", datev: false, advisorNumber: "1234" } };
    const patch = setupPatch(edited, base, true, false);
    expect(patch.accountingProfile).toEqual({ taxModel: "small-business", datev: true });
    expect(patch.invoiceProfile).toBeUndefined();
    expect(setupPatch(base, base, true, false)).toEqual({});
    expect(setupPatch(edited, base, true, true).accountingProfile).toEqual(edited.accounting);
  });

  it.each([["", true], ["a@b.de", true], ["a@b", false], ["a b@c.de", false], ["a@@b.de", false]])(
    "judges %j as an e-mail: %s", (text, valid) => expect(emailValid(text)).toBe(valid));
});
