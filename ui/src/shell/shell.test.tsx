import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Shell } from "./Shell";
import { setTransport } from "../client/invoke";
import { FakeTransport, type CommandArgs } from "../client/transport";
import { demoSnapshot, demoTransport } from "../start/demo";
import { initials, mobileTabs, moduleUsage, presentViews, shownView } from "./navigation";
import { notifications } from "../notifications/centre";
import { DialogFrame } from "../components/Dialog";
import { useShell } from "./context";
import { useEffect } from "react";

beforeEach(() => {
  localStorage.clear();
  history.replaceState(null, "");
  notifications.dismissToast();
});
afterEach(() => setTransport(new FakeTransport()));

const press = (key: string, mods: KeyboardEventInit = {}) =>
  act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods })));

async function startShell(fake: FakeTransport = demoTransport()) {
  setTransport(fake);
  render(<Shell />);
  await screen.findByRole("navigation", { name: "Hauptnavigation" });
  return fake;
}

describe("navigation table", () => {
  it("places the bank after finance only while banking is used", () => {
    const withBank = presentViews(moduleUsage(demoSnapshot()));
    expect(withBank.map((v) => v.key)).toEqual([
      "inbox", "quotes", "masterData", "finance", "bank", "recurring", "reports", "analysis", "email", "support", "settings",
    ]);
    const snapshot = demoSnapshot();
    snapshot.settings.unusedModules = { banking: true };
    const withoutBank = presentViews(moduleUsage(snapshot));
    expect(withoutBank.some((v) => v.key === "bank")).toBe(false);
    expect(shownView("bank", withoutBank)).toBe("inbox");
  });

  it("never uses the unreleased PayPal module", () => {
    expect(moduleUsage(demoSnapshot()).paypal).toBe(false);
  });

  it("drops quotes from five tabs and splits them around the capture button", () => {
    expect(mobileTabs(presentViews(moduleUsage(demoSnapshot())))).toEqual({ left: ["inbox", "finance"], right: ["bank", "reports"] });
  });

  it.each([
    ["Lena Brandt Design", "LB"],
    ["3D Werkstatt Müller", "WM"],
    ["ölmühle", "Ö"],
    ["", ""],
    [undefined, ""],
  ])("gives %j the initials %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("shell", () => {
  it("starts the workspace and shows the sender's name and documents", async () => {
    await startShell();
    expect(screen.getByText("Lena Brandt Design")).toBeTruthy();
    expect(screen.getByText("128 Dokumente · 46,3 MB")).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Zu erledigen/ }).getAttribute("aria-current")).toBe("page");
  });

  it("shows the start-up error with a retry that starts again", async () => {
    let attempts = 0;
    const fake = demoTransport().on("bootstrap", () => {
      attempts += 1;
      if (attempts === 1) throw "Der Arbeitsordner ist nicht erreichbar.";
      return demoSnapshot();
    });
    setTransport(fake);
    render(<Shell />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Moraven konnte nicht gestartet werden.");
    expect(alert.textContent).toContain("Der Arbeitsordner ist nicht erreichbar.");
    fireEvent.click(screen.getByRole("button", { name: "Erneut versuchen" }));
    await screen.findByRole("navigation", { name: "Hauptnavigation" });
  });

  it("navigates from the sidebar, records history and reports the shown view", async () => {
    const fake = await startShell();
    fireEvent.click(screen.getByRole("button", { name: /Einnahmen & Ausgaben/ }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Einnahmen & Ausgaben");
    expect(history.state).toEqual({ view: "finance", section: null });
    await waitFor(() => expect(fake.callsOf("report_app_view")).toContainEqual({ view: "finance" }));
    act(() => {
      history.replaceState({ view: "reports", section: null }, "");
      window.dispatchEvent(new PopStateEvent("popstate", { state: { view: "reports", section: null } }));
    });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Steuern");
  });

  it("runs view shortcuts and the privacy toggle, which survives a restart", async () => {
    await startShell();
    press("4", { ctrlKey: true });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Einnahmen & Ausgaben");
    press("H", { ctrlKey: true, shiftKey: true });
    expect(localStorage.getItem("moraven.privacy-mode.v1")).toBe("true");
    expect(screen.queryByText("128 Dokumente · 46,3 MB")).toBeNull();
    expect(screen.queryByText("2")).toBeNull();
  });

  it("refuses global actions while a modal dialog is open", async () => {
    await startShell();
    render(<DialogFrame title="Editor" onClose={() => {}}>x</DialogFrame>);
    press("4", { ctrlKey: true });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Zu erledigen");
    expect(notifications.snapshot().toast?.message).toBe("Bitte die aktuelle Bearbeitung zuerst speichern oder schließen.");
  });

  it("explains that the bank is switched off instead of opening it", async () => {
    const snapshot = demoSnapshot();
    snapshot.settings.unusedModules = { banking: true };
    await startShell(demoTransport().on("bootstrap", () => snapshot));
    press("5", { ctrlKey: true });
    expect(notifications.snapshot().toast?.message).toBe("„Bank“ ist unter Einstellungen › Allgemein ausgeschaltet.");
    expect(screen.queryByRole("button", { name: /^Bank/ })).toBeNull();
  });

  it("opens the shortcuts overview and closes it with Escape", async () => {
    await startShell();
    press("/", { ctrlKey: true });
    const dialog = screen.getByRole("dialog", { name: "Tastenkürzel" });
    expect(dialog.textContent).toContain("Strg+Umschalt+I");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Tastenkürzel" })).toBeNull();
  });

  it("applies the workspace's theme to the window", async () => {
    const snapshot = demoSnapshot();
    snapshot.settings.theme = "dark";
    const fake = await startShell(demoTransport().on("bootstrap", () => snapshot));
    await waitFor(() => expect(document.documentElement.dataset.theme).toBe("dark"));
    expect((fake.callsOf("set_app_theme")[0] as CommandArgs).theme).toBe("dark");
  });

  it("shows a history entry for an error and leads a cloud notice to the storage settings", async () => {
    await startShell();
    fireEvent.click(screen.getByRole("button", { name: /Mitteilungen öffnen/ }));
    const entry = await screen.findByText("WebDAV (503): Der Server ist vorübergehend nicht erreichbar.");
    expect(screen.getByText(/Cloud · Nextcloud \/ WebDAV/)).toBeTruthy();
    expect(screen.getByText("Vorgang 5f1c2e0a")).toBeTruthy();
    fireEvent.click(entry);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Einstellungen");
    expect(history.state).toEqual({ view: "settings", section: "storage" });
  });
});

describe("tax-model switch in the shell", () => {
  it("runs once per workspace and year and says so in an important notice", async () => {
    const year = new Date().getFullYear();
    const stored = demoSnapshot();
    stored.settings.storageRoot = "/switch-test";
    stored.settings.accountingProfile = { taxModel: "small-business", taxModelFrom: year };
    const fake = demoTransport().on("bootstrap", () => stored).on("update_settings", () => stored);
    await startShell(fake);
    await waitFor(() => expect(fake.callsOf("update_settings")).toHaveLength(1));
    await waitFor(() => expect(notifications.snapshot().toast?.message)
      .toBe(`Ab ${year} gilt „Kleinunternehmer (§ 19 UStG)“: Der Standard-Steuerfall neuer Rechnungen wurde umgestellt.`));
    expect(fake.callsOf("update_settings")).toHaveLength(1);
  });
});

describe("task badge", () => {
  it("sums what the views report with the sync conflicts and shows 99+ above 99", async () => {
    function Reporter() {
      const { setTaskCount } = useShell();
      useEffect(() => setTaskCount("review", 98), [setTaskCount]);
      return null;
    }
    setTransport(demoTransport());
    render(<Shell views={{ inbox: () => <Reporter /> }} />);
    const inbox = await screen.findByRole("button", { name: /^Zu erledigen/ });
    await waitFor(() => expect(inbox.querySelector(".badge")?.textContent).toBe("99+"));
  });
});

describe("deleting a receipt", () => {
  it("asks with the vendor's name, sends the shown version and reloads", async () => {
    let shell: ReturnType<typeof useShell> | null = null;
    function Grab() {
      shell = useShell();
      return null;
    }
    const fake = demoTransport().on("delete_receipt", () => null);
    setTransport(fake);
    render(<Shell views={{ inbox: () => <Grab /> }} />);
    await screen.findByRole("navigation", { name: "Hauptnavigation" });
    let deleted: Promise<boolean> | null = null;
    act(() => {
      deleted = shell!.deleteReceipt({ id: "r7", vendor: "Café Kranz", versionEventId: "ev-3" });
    });
    const dialog = screen.getByRole("alertdialog", { name: "Beleg entfernen?" });
    expect(dialog.textContent).toContain("Möchtest du „Café Kranz“ wirklich in den Papierkorb verschieben?");
    const bootstraps = fake.callsOf("bootstrap").length;
    fireEvent.click(screen.getByRole("button", { name: "In Papierkorb" }));
    await expect(deleted).resolves.toBe(true);
    expect(fake.callsOf("delete_receipt")).toEqual([{ id: "r7", expectedEventId: "ev-3" }]);
    await waitFor(() => expect(fake.callsOf("bootstrap").length).toBe(bootstraps + 1));
  });
});

describe("while an editor is open", () => {
  it("keeps the view underneath as it was until what it shows changes, and holds notices back", async () => {
    let renders = 0;
    let shell: ReturnType<typeof useShell> | null = null;
    function Counted() {
      renders += 1;
      shell = useShell();
      return <p>Ansicht</p>;
    }
    setTransport(demoTransport());
    render(<Shell views={{ inbox: () => <Counted /> }} />);
    await screen.findByText("Ansicht");
    act(() => shell!.setEditing({ receiptId: "r1" }));
    const before = renders;
    act(() => shell!.setTaskCount("review", 3));
    expect(renders).toBe(before);
    press("H", { ctrlKey: true, shiftKey: true });
    expect(renders).toBe(before + 1);
    fireEvent.click(screen.getByRole("button", { name: /Mitteilungen öffnen/ }));
    fireEvent.click(await screen.findByText("WebDAV (503): Der Server ist vorübergehend nicht erreichbar."));
    expect(notifications.snapshot().toast?.message)
      .toBe("Bitte die aktuelle Bearbeitung zuerst speichern oder schließen. Die Mitteilung bleibt im Verlauf verfügbar.");
    expect(history.state?.view).not.toBe("settings");
  });
});
