import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../../App";
import { setTransport } from "../../client/invoke";
import { FakeTransport, type CommandArgs } from "../../client/transport";
import { demoTransport } from "../../start/demo";
import { notifications } from "../../notifications/centre";
import { resetOnboardingForTests } from "../onboarding/Onboarding";
import { WHATS_NEW_KEY, resetCrashNoticeForTests, whatsNewDue, whatsNewItems } from "./SupportHost";

function supportBackend() {
  const fake = demoTransport();
  fake.on("support_online_report", () => ({ product: "Moraven", appVersion: "2.0.0" }));
  fake.on("submit_support_request", () => ({ id: "a1b2c3d4e5f6a7b8" }));
  return fake;
}

async function openSupport(fake: FakeTransport) {
  history.replaceState({ view: "support", section: null }, "");
  setTransport(fake);
  render(<App />);
  await screen.findByRole("heading", { name: "Direkter Support aus der App" });
}

beforeEach(() => {
  localStorage.clear();
  resetOnboardingForTests();
  resetCrashNoticeForTests();
  notifications.dismissToast();
});
afterEach(() => {
  setTransport(new FakeTransport());
  history.replaceState(null, "");
});

describe("the support request", () => {
  it("sends a valid bug report and names the first eight characters of its id", async () => {
    const fake = supportBackend();
    await openSupport(fake);
    fireEvent.click(screen.getByRole("button", { name: "Fehler melden" }));
    fireEvent.change(await screen.findByLabelText("Titel *"), { target: { value: "Absturz" } });
    fireEvent.change(screen.getByLabelText("Was ist passiert? *"), { target: { value: "Beim Speichern schließt sich das Fenster." } });
    fireEvent.click(screen.getByRole("button", { name: "Anfrage senden" }));
    expect(await screen.findByText("Supportanfrage a1b2c3d4 wurde gesendet.")).toBeTruthy();
    const input = (fake.calls.find((c) => c.command === "submit_support_request")!.args as CommandArgs).input;
    expect(input).toEqual({ kind: "bug", title: "Absturz", description: "Beim Speichern schließt sich das Fenster.", steps: "", expected: "" });
  });

  it("switching to a wish drops steps, expected behaviour and the report; back to a bug shows them empty", async () => {
    const fake = supportBackend();
    await openSupport(fake);
    fireEvent.click(screen.getByRole("button", { name: "Fehler melden" }));
    fireEvent.change(await screen.findByLabelText("Schritte zum Nachstellen"), { target: { value: "1. Öffnen" } });
    fireEvent.click(screen.getByLabelText("Bereinigte Geräteinfos und letzte Diagnoseereignisse anhängen"));
    await screen.findByText("Anhang vor dem Senden ansehen");
    fireEvent.click(screen.getByRole("button", { name: "Funktionswunsch" }));
    expect(screen.queryByLabelText("Schritte zum Nachstellen")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Fehler" }));
    expect((screen.getByLabelText("Schritte zum Nachstellen") as HTMLTextAreaElement).value).toBe("");
    expect((screen.getByLabelText("Bereinigte Geräteinfos und letzte Diagnoseereignisse anhängen") as HTMLInputElement).checked).toBe(false);
  });

  it("a crash notice leads to a bug report whose diagnosis is prepared at once", async () => {
    const fake = supportBackend();
    fake.on("take_crash_notice", () => ({ endedUncleanly: true }));
    let release: (value: unknown) => void = () => {};
    fake.on("support_online_report", () => new Promise((resolve) => {
      release = resolve;
    }));
    await openSupport(fake);
    fireEvent.click(await screen.findByRole("button", { name: "Bericht vorbereiten" }));
    expect((await screen.findByLabelText("Titel *") as HTMLInputElement).value).toBe("Moraven wurde unerwartet beendet");
    expect((screen.getByRole("button", { name: "Anfrage senden" }) as HTMLButtonElement).disabled).toBe(true);
    release({ product: "Moraven" });
    await waitFor(() => expect((screen.getByRole("button", { name: "Anfrage senden" }) as HTMLButtonElement).disabled).toBe(false));
  });
});

describe("what's new", () => {
  it("is due for the same release line only, and not once seen", () => {
    expect(whatsNewDue("2.0.3")).toBe(true);
    expect(whatsNewDue("2.1.0")).toBe(false);
    localStorage.setItem(WHATS_NEW_KEY, "2.0.0");
    expect(whatsNewDue("2.0.3")).toBe(false);
  });

  it("lists the items up to the first missing title", () => {
    expect(whatsNewItems().map((item) => item.title)).toEqual([
      "Neuer Bereich Bank", "Steuererklärungen an ELSTER", "Steuerkalender", "Jahresabschluss Schritt für Schritt",
    ]);
  });
});
