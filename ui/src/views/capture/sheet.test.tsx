import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../../App";
import { setTransport } from "../../client/invoke";
import { FakeTransport } from "../../client/transport";
import { shellActionHandler } from "../../shell/context";
import { demoTransport } from "../../start/demo";
import { resetOnboardingForTests } from "../onboarding/Onboarding";

const photo = (name: string) => new File([new Uint8Array([0xff, 0xd8, 0xff])], name, { type: "image/jpeg" });

async function start() {
  setTransport(demoTransport());
  render(<App />);
  await screen.findByRole("heading", { name: "Zu erledigen" });
}

// The page previews photos through blob: addresses, which this test environment lacks.
const objectUrls = { create: URL.createObjectURL, revoke: URL.revokeObjectURL };
beforeEach(() => {
  URL.createObjectURL = () => "blob:photo";
  URL.revokeObjectURL = () => {};
  localStorage.clear();
  sessionStorage.clear();
  resetOnboardingForTests();
});
afterEach(() => {
  setTransport(new FakeTransport());
  URL.createObjectURL = objectUrls.create;
  URL.revokeObjectURL = objectUrls.revoke;
});

describe("the capture sheet", () => {
  it("offers the photo and file sources and the new documents, and closes before a choice opens the editor", async () => {
    await start();
    act(() => shellActionHandler("capture")?.());
    const sheet = await screen.findByRole("dialog", { name: "Beleg erfassen" });
    expect(within(sheet).getAllByRole("button").map((b) => b.querySelector("strong")?.textContent).filter(Boolean)).toEqual([
      "Foto aufnehmen", "Aus Mediathek", "Dateien / ZIP", "Rechnung erstellen", "Angebot erstellen", "Einnahme ohne Rechnung",
      "Ausgabe ohne Beleg",
    ]);
    fireEvent.click(within(sheet).getByRole("button", { name: /Ausgabe ohne Beleg/ }));
    expect(screen.queryByRole("dialog", { name: "Beleg erfassen" })).toBeNull();
    expect(await screen.findByRole("heading", { name: "Neue Ausgabe" })).toBeTruthy();
  });

  it("keeps photos that arrive while a capture is open for the next capture, which opens once the first closes", async () => {
    await start();
    fireEvent.change(screen.getByTestId("photo-library-input"), { target: { files: [photo("a.jpg"), photo("b.jpg")] } });
    const first = await screen.findByRole("dialog", { name: "2 Belege" });
    fireEvent.change(screen.getByTestId("photo-camera-input"), { target: { files: [photo("c.jpg")] } });
    expect(screen.getByRole("dialog", { name: "2 Belege" })).toBe(first);
    fireEvent.click(within(first).getByRole("button", { name: "Schließen" }));
    expect(await screen.findByRole("dialog", { name: "1 Seite" })).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog", { name: "1 Seite" })).getByRole("button", { name: "Schließen" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});
