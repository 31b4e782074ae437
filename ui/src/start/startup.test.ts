import { afterEach, describe, expect, it, vi } from "vitest";
import { describeError, detectPlatform, installErrorCapture, startLanguage } from "./startup";
import { ZoomControl, nextZoom, readZoom, ZOOM_KEY } from "./window";
import { setTransport } from "../client/invoke";
import { FakeTransport } from "../client/transport";
import { currentLanguage, loadLanguage } from "../i18n";

afterEach(async () => {
  setTransport(new FakeTransport());
  await loadLanguage("de");
});

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

describe("error descriptions", () => {
  it.each([
    [new TypeError("x is undefined"), "TypeError: x is undefined"],
    ["   ", "Unbekannter UI-Fehler"],
    ["Kaputt", "Kaputt"],
    [undefined, "Unbekannter UI-Fehler"],
  ])("describes %j", (value, text) => {
    expect(describeError(value, "common.diagnostics.uiError")).toBe(text);
  });

  it("records an unhandled rejection without reason as unhandled-promise", async () => {
    const fake = new FakeTransport({ record_diagnostic_event: () => Promise.reject("log full") });
    setTransport(fake);
    const target = new EventTarget() as unknown as Window;
    installErrorCapture(target);
    const rejection = new Event("unhandledrejection") as Event & { reason?: unknown };
    rejection.reason = undefined;
    target.dispatchEvent(rejection);
    await Promise.resolve();
    expect(fake.callsOf("record_diagnostic_event")).toEqual([{
      input: { level: "info", area: "app", action: "unhandled-promise", message: "Unbehandelter asynchroner UI-Fehler" },
    }]);
  });
});

describe("zoom", () => {
  it("starts at a stored 1.25, zooms in to 1.5, or out twice to 1 and then 0.9", () => {
    const storage = memoryStorage({ [ZOOM_KEY]: "1.25" });
    const applied: number[] = [];
    const zoom = new ZoomControl(storage, (f) => applied.push(f));
    expect(applied).toEqual([1.25]);
    expect(new ZoomControl(memoryStorage({ [ZOOM_KEY]: "1.25" }), () => {}).change("in")).toBe(1.5);
    zoom.change("out");
    expect(zoom.change("out")).toBe(1);
    expect(zoom.change("out")).toBe(0.9);
    expect(storage.data.get(ZOOM_KEY)).toBe("0.9");
  });

  it("stays at 2 at the top and stores 1 on reset", () => {
    const storage = memoryStorage({ [ZOOM_KEY]: "2" });
    const zoom = new ZoomControl(storage, () => {});
    expect(zoom.change("in")).toBe(2);
    zoom.change("reset");
    expect(storage.data.get(ZOOM_KEY)).toBe("1");
    expect(nextZoom(0.67, "out")).toBe(0.67);
  });

  it.each([null, "", "0", "abc", "-2"])("reads %j as the normal size and applies nothing", (stored) => {
    const storage = memoryStorage(stored === null ? {} : { [ZOOM_KEY]: stored });
    expect(readZoom(storage)).toBe(1);
    const apply = vi.fn();
    new ZoomControl(storage, apply);
    expect(apply).not.toHaveBeenCalled();
  });

  it("moves a factor between two steps to the next step", () => {
    expect(nextZoom(1.3, "in")).toBe(1.5);
    expect(nextZoom(1.3, "out")).toBe(1.25);
  });
});

describe("platform", () => {
  it.each([
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 18_0)", "iPhone", 5, "ios"],
    ["Mozilla/5.0 (Macintosh)", "MacIntel", 5, "ios"],
    ["Mozilla/5.0 (Macintosh)", "MacIntel", 0, null],
    ["Mozilla/5.0 (Linux; Android 14)", "Linux", 5, "android"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "Linux x86_64", 0, null],
  ])("%s on %s with %i touch points is %s", (agent, platform, touch, expected) => {
    expect(detectPlatform(agent, platform, touch)).toBe(expected);
  });
});

describe("language at start", () => {
  it.each([
    [null, ["fr-CH", "en-US"], "fr", false],
    [null, ["ja-JP"], "de", false],
    ["pl", ["en-US"], "pl", true],
  ])("with stored %j and browser %j speaks %s", async (stored, preferred, language, wasStored) => {
    setTransport(new FakeTransport({ app_language: () => stored }));
    const started = await startLanguage(preferred);
    expect(started).toEqual({ language, stored: wasStored });
    expect(currentLanguage()).toBe(language);
  });

  it("passes a failing app_language on, so the start stops", async () => {
    setTransport(new FakeTransport({ app_language: () => Promise.reject("nope") }));
    await expect(startLanguage(["de"])).rejects.toBe("nope");
  });
});

