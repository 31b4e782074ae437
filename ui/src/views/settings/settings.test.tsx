import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../../App";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type CommandArgs } from "../../client/transport";
import { base64ToBytes } from "../../client/files";
import type { WorkspaceSnapshot } from "../../client/commands";
import { demoSnapshot, demoTransport } from "../../start/demo";
import { notifications } from "../../notifications/centre";
import { resetOnboardingForTests } from "../onboarding/Onboarding";
import { readOnboarding } from "../onboarding/firstStart";
import { shortenedAway, type TrashEntry } from "../data/DataSection";
import { Updates, matchesNotes, releaseNotes } from "./updates";
import { invoiceModeChange, withValidFrom } from "./AccountingEditor";

function settingsBackend(snapshot: WorkspaceSnapshot = demoSnapshot()) {
  const fake = demoTransport();
  let current = snapshot;
  fake.on("bootstrap", () => current);
  fake.on("mail_accounts_status", () => ({ accounts: [] }));
  fake.on("elster_setup", () => ({ available: false }));
  fake.on("update_settings", (args) => {
    const patch = (args as CommandArgs).settings as Record<string, unknown>;
    const { storageRoot: _root, ...rest } = patch;
    current = { ...current, settings: { ...current.settings, ...rest } };
    return current;
  });
  fake.on("set_theme", (args) => {
    current = { ...current, settings: { ...current.settings, theme: (args as CommandArgs).theme as "dark" } };
    return current;
  });
  return fake;
}

async function openSettings(fake: FakeTransport, section = "general") {
  history.replaceState({ view: "settings", section }, "");
  setTransport(fake);
  render(<App />);
  await screen.findByRole("navigation", { name: "Bereiche der Einstellungen" });
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetOnboardingForTests();
  notifications.dismissToast();
});
afterEach(() => {
  setTransport(new FakeTransport());
  history.replaceState(null, "");
});

describe("the settings view", () => {
  it("sends a theme change alone as set_theme and a currency change as update_settings; both survive a reload", async () => {
    const fake = settingsBackend();
    await openSettings(fake);
    fireEvent.click(screen.getByRole("button", { name: "Dunkel" }));
    await waitFor(() => expect(fake.calls.some((c) => c.command === "set_theme")).toBe(true));
    fireEvent.change(screen.getByLabelText("Standardwährung"), { target: { value: "CHF" } });
    await waitFor(() => expect(fake.calls.some((c) => c.command === "update_settings")).toBe(true));
    const patch = (fake.calls.find((c) => c.command === "update_settings")!.args as CommandArgs).settings;
    expect(patch).toEqual({ defaultCurrency: "CHF", storageRoot: "/home/demo/Moraven" });
    expect(await screen.findByText("Dunkel · CHF")).toBeTruthy();
  });

  it("shows the backend's text when a setting cannot be stored", async () => {
    const fake = settingsBackend();
    fake.on("update_settings", () => Promise.reject("Der Arbeitsbereich ist schreibgeschützt."));
    await openSettings(fake);
    fireEvent.change(screen.getByLabelText("Standardwährung"), { target: { value: "USD" } });
    expect((await screen.findByRole("alert")).textContent).toContain("Der Arbeitsbereich ist schreibgeschützt.");
  });

  it("switches a module off through set_module_used", async () => {
    const fake = settingsBackend();
    fake.on("set_module_used", () => ({ ...demoSnapshot(), settings: { ...demoSnapshot().settings, unusedModules: { banking: true } } }));
    fake.on("bank_connections", () => ({ accounts: {} }));
    await openSettings(fake);
    fireEvent.click(screen.getByLabelText("Bankkonten: Brauche ich"));
    await waitFor(() => expect(fake.calls.find((c) => c.command === "set_module_used")?.args).toEqual({ module: "banking", used: false }));
    await waitFor(() => expect(screen.queryByRole("button", { name: /^Bank/ })).toBeNull());
  });
});

describe("the data section", () => {
  const trash = (deletedDaysAgo: number, retained = false): TrashEntry => ({
    receipt: { id: `r${deletedDaysAgo}${retained}`, vendor: "Händler" },
    deletedAt: new Date(Date.UTC(2026, 11, 19) - deletedDaysAgo * 86_400_000).toISOString(),
    expiresAt: "2027-01-18T00:00:00.000Z", retained,
  });

  it("counts the entries a shorter retention removes, never the retained ones", () => {
    const entries = [trash(10), trash(10), trash(10, true)];
    expect(shortenedAway(entries, 7, Date.UTC(2026, 11, 19))).toBe(2);
    expect(shortenedAway(entries, 30, Date.UTC(2026, 11, 19))).toBe(0);
  });

  it("a cancelled backup save shows nothing and does not mark the onboarding record", async () => {
    const fake = settingsBackend();
    fake.on("export_backup", () => null);
    await openSettings(fake, "data");
    fireEvent.click(screen.getAllByRole("button", { name: "Sicherung erstellen" })[0]!);
    await waitFor(() => expect(fake.calls.some((c) => c.command === "export_backup")).toBe(true));
    await act(async () => {});
    expect(readOnboarding("/home/demo/Moraven").backup).toBeUndefined();
    expect(screen.queryByText("Vollständige lokale Sicherung gespeichert.")).toBeNull();
  });

  it("a written backup says so and marks the record", async () => {
    const fake = settingsBackend();
    fake.on("export_backup", () => "/home/demo/moraven-sicherung.zip");
    await openSettings(fake, "data");
    fireEvent.click(screen.getAllByRole("button", { name: "Sicherung erstellen" })[0]!);
    expect(await screen.findByText("Vollständige lokale Sicherung gespeichert.")).toBeTruthy();
    expect(readOnboarding("/home/demo/Moraven").backup).toBe(true);
  });

  it("a backup lacking originals offers restoring anyway and sends the acceptance", async () => {
    const fake = settingsBackend();
    fake.on("plugin:dialog|open", () => "/home/demo/alt.zip");
    fake.on("inspect_backup", () => ({
      createdAt: "2026-12-01T10:00:00.000Z", formatVersion: 3, receiptCount: 5, originalCount: 4, originalBytes: 2048,
      currentReceiptCount: 124, currentOriginalCount: 128, newWorkspace: null, missingOriginals: [], missingInBackup: ["Bahn"],
    }));
    fake.on("restore_backup", () => ({ snapshot: demoSnapshot(), safetyBackupPath: "/home/demo/Sicherungen/vorher.zip" }));
    await openSettings(fake, "data");
    fireEvent.click(screen.getByRole("button", { name: "Wiederherstellen" }));
    const dialog = await screen.findByRole("dialog", { name: "Datenbestand wiederherstellen?" });
    expect(within(dialog).getByText(/124 Belegen und 128 Originaldateien/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Trotzdem wiederherstellen" }));
    await waitFor(() => expect(fake.calls.find((c) => c.command === "restore_backup")?.args)
      .toEqual({ path: "/home/demo/alt.zip", missingOriginalsAccepted: true, target: null }));
    expect(await screen.findByText("Sicherung wiederhergestellt. Der vorherige Stand liegt in /home/demo/Sicherungen/vorher.zip.")).toBeTruthy();
  });

  it("saves the diagnosis report byte for byte as previewed, followed by one line feed", async () => {
    const fake = settingsBackend();
    const report = { version: "2.0.0", events: [{ area: "app", message: "ok" }] };
    fake.on("support_report", () => report);
    let written = "";
    fake.on("write_export_file", (args) => {
      written = new TextDecoder().decode(base64ToBytes((args as CommandArgs).bytes as string));
      return "/home/demo/diagnose.json";
    });
    await openSettings(fake, "data");
    fireEvent.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    const preview = await screen.findByLabelText("Inhalt des Berichts") as HTMLTextAreaElement;
    fireEvent.click(screen.getByRole("button", { name: "Bericht speichern" }));
    await waitFor(() => expect(written).toBe(`${preview.value}\n`));
  });
});

describe("updates", () => {
  it("matches the notes by major and minor version", () => {
    expect(matchesNotes("2.0.3")).toBe(true);
    expect(matchesNotes("2.1.0")).toBe(false);
  });

  it("shows four of six bullets and tells that more exist", () => {
    const notes = releaseNotes("Schneller und klarer\n• eins\n- zwei\n* drei\n•vier\n• fünf\n• sechs", 4);
    expect(notes).toEqual({ summary: "Schneller und klarer", items: ["eins", "zwei", "drei", "vier"], more: true });
  });

  it("never checks the feed on download or package builds", async () => {
    for (const channel of ["download", "package"]) {
      const fake = new FakeTransport({ update_status: () => ({ version: "2.0.0", channel, configured: true }), check_app_update: () => null });
      setTransport(fake);
      await new Updates(() => 0, () => false).poll();
      expect(fake.calls.some((c) => c.command === "check_app_update")).toBe(false);
    }
  });

  it("a later silent check that fails leaves no error; the first one is visible", async () => {
    let now = 0;
    const fake = new FakeTransport({
      update_status: () => ({ version: "2.0.0", channel: "website", configured: true }),
      check_app_update: () => Promise.reject("Der Update-Server antwortet nicht."),
    });
    setTransport(fake);
    const state = new Updates(() => now, () => false);
    await state.poll();
    await vi.waitFor(() => expect(state.snapshot().error).toBe("Der Update-Server antwortet nicht."));
    await state.check();
    now = 21_600_000;
    fake.on("check_app_update", () => null);
    await state.poll();
    await vi.waitFor(() => expect(state.snapshot().checked).toBe(true));
    fake.on("check_app_update", () => Promise.reject("wieder nichts"));
    now = 2 * 21_600_000;
    await state.poll();
    await vi.waitFor(() => expect(fake.calls.filter((c) => c.command === "check_app_update")).toHaveLength(4));
    expect(state.snapshot().error).toBeNull();
  });
});

describe("the vault format of another device", () => {
  it("pauses syncing with a banner while an update is pending", async () => {
    const fake = settingsBackend();
    fake.on("update_status", () => ({ version: "2.0.0", channel: "download", configured: true, vaultUpdate: "pending" }));
    await openSettings(fake);
    expect(await screen.findByRole("region", { name: "Abgleich pausiert" })).toBeTruthy();
  });

  it("asks for an update; reading only closes the dialog and the shell goes on read-only", async () => {
    const fake = settingsBackend();
    fake.on("update_status", () => ({ version: "2.0.0", channel: "download", configured: true, vaultUpdate: "required" }));
    await openSettings(fake);
    const dialog = await screen.findByRole("alertdialog", { name: "App-Update erforderlich" });
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.getByRole("alertdialog", { name: "App-Update erforderlich" })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Nur lesen" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog", { name: "App-Update erforderlich" })).toBeNull());
    expect((screen.getByLabelText("Standardwährung") as HTMLSelectElement).disabled).toBe(true);
  });
});

describe("the accounting profile", () => {
  it("a tax model from next year keeps its year and leaves the invoice mode alone", () => {
    const stored = { taxModel: "standard" };
    const draft = withValidFrom({ ...stored, taxModelFrom: 2027 }, stored, "taxModel", "taxModelFrom", "small-business", 2026);
    expect(draft).toEqual({ taxModel: "small-business", taxModelFrom: 2027 });
    expect(invoiceModeChange({ defaultTaxMode: "standard", defaultVatRate: 19 }, draft, stored, 2026)).toBeNull();
    const now = withValidFrom(stored, stored, "taxModel", "taxModelFrom", "small-business", 2026);
    expect(invoiceModeChange({ defaultTaxMode: "standard", defaultVatRate: 19 }, now, stored, 2026))
      .toEqual({ defaultTaxMode: "small-business", defaultVatRate: 0 });
  });

  it("keeps only digits in the advisor number", async () => {
    const fake = settingsBackend();
    await openSettings(fake, "invoicing");
    fireEvent.click(screen.getByRole("button", { name: "Buchhaltung bearbeiten" }));
    const field = await screen.findByLabelText("Beraternummer") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "12-34 5" } });
    expect(field.value).toBe("12345");
  });
});

describe("the trash", () => {
  it("previews a trashed invoice without original as its rendered document", async () => {
    const { sampleInvoice } = await import("../../documents/fixtures");
    const entry: TrashEntry = {
      receipt: { id: "r1", vendor: "Kundin AG", invoiceNumber: "RE-1", invoiceData: sampleInvoice() },
      deletedAt: new Date().toISOString(), expiresAt: "2099-01-01T00:00:00Z",
    };
    await openSettings(settingsBackend({ ...demoSnapshot(), trash: [entry] }), "data");
    fireEvent.click(await screen.findByRole("button", { name: /^Papierkorb öffnen/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Vorschau" }));
    const preview = await screen.findByRole("dialog", { name: "Kundin AG" });
    expect(within(preview).getByRole("complementary", { name: "Vorschau" })).toBeTruthy();
  });
});
